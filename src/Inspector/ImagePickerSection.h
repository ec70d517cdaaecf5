// The background image picker of the canvas page: the desktop picture of the
// recorded screen and the service's backgrounds as tiles, "From File...",
// "Clear" while an image is set, and then a small preview with the image's
// name and a "Blur" slider. It writes only the styling's `fillImagePath` and
// `imageBlurRadius`, and calls onApply after every change of the image.
//
// The latest choice wins: a background still downloading applies its path
// only when no later pick, file or "Clear" came first.
//
// Mouse and keyboard: tiles and buttons take focus and Space; the slider its
// arrow keys. Threads: main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "Inspector/Binding.h"
#include "Model/ScreenStyling.h"
#include "Platform/System/DesktopPicture.h"

class AdaptiveGridLayout;
class BackgroundCatalog;
class LabeledSlider;
class PackTile;
class QLabel;
class QPushButton;
struct RemoteBackground;

class ImagePickerSection : public QWidget {
    Q_OBJECT
public:
    struct Services {
        BackgroundCatalog* catalog = nullptr;
        const DesktopPicture* desktopPicture = nullptr;
        // The screens as the window system has them now.
        std::function<std::vector<DesktopScreen>()> screens;
        // Asks for an image file, window-modal on `parent`; none when cancelled.
        std::function<std::optional<QString>(QWidget* parent)> chooseImageFile;

        // `catalog`, `desktopPicture` (both must outlive the section),
        // QGuiApplication's screens and a window-modal QFileDialog for images.
        static Services system(BackgroundCatalog& catalog, const DesktopPicture* desktopPicture);
    };

    ImagePickerSection(Binding<ScreenStyling> styling, std::optional<QSizeF> recordedScreenSize,
        std::function<void()> onApply, Services services, QWidget* parent = nullptr);

    // Re-reads the styling (after it changed elsewhere: a preset, undo).
    void refresh();

    // The derived values, as the tiles and the name row show them.
    std::optional<DesktopScreen> targetScreen() const;
    std::optional<QString> wallpaperPath() const;
    bool isWallpaperSelected() const;
    bool isRemoteSelected(const RemoteBackground& background) const;
    std::optional<QString> selectedRemoteName() const;
    QString currentImageName() const;

    // The actions behind the tiles and buttons.
    void applyWallpaper();
    QCoro::Task<> applyRemote(RemoteBackground background);
    void chooseFile();
    void clearImage();

    // What is on screen, for tests.
    QList<PackTile*> tiles() const { return m_tiles; }
    QPushButton* fromFileButton() const { return m_fromFile; }
    QPushButton* clearButton() const { return m_clear; }
    LabeledSlider* blurSlider() const { return m_blur; }
    bool showsPreviewRow() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildTiles();
    void updateState();

    Binding<ScreenStyling> m_styling;
    std::optional<QSizeF> m_recordedScreenSize;
    std::function<void()> m_onApply;
    Services m_services;
    std::optional<QImage> m_imagePreview;
    std::optional<QImage> m_wallpaperPreview;
    quint64 m_choices = 0; // bumped by every pick, file and "Clear"

    AdaptiveGridLayout* m_grid = nullptr;
    QList<PackTile*> m_tiles;
    QPushButton* m_fromFile = nullptr;
    QPushButton* m_clear = nullptr;
    QWidget* m_previewRow = nullptr;
    QLabel* m_previewImage = nullptr;
    QLabel* m_previewName = nullptr;
    LabeledSlider* m_blur = nullptr;
};
