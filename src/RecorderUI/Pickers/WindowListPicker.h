// "Select Window from List...": a sheet titled "Select Window to Record" that
// lists the windows that can be recorded, each with a thumbnail, its
// application's icon, its title, its application's name and its size, and
// hands the chosen window to whoever opened it.
//
//  - WindowPickerViewModel fetches the windows and their thumbnails and
//    publishes the list and the loading and error state;
//  - WindowItem is one listed window with its thumbnail;
//  - WindowRow shows one item; WindowPicker is the sheet.
//
// Everything here runs on the main thread; the window list and the thumbnails
// are read on worker threads through WindowPickerServices.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "Platform/Capture/CaptureTypes.h"

class CaptureContent;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// What the window list reads of the system. The two readers block and are
// called on worker threads; the permission check runs on the main thread.
struct WindowPickerServices {
    std::function<std::expected<ShareableContent, CaptureError>()> fetchContent;
    // One picture of the window at `size` pixels.
    std::function<std::expected<QImage, CaptureError>(const WindowInfo& window, QSize size)> captureImage;
    // Whether the screen may be captured; without it no thumbnail is taken.
    std::function<bool()> hasScreenCapturePermission;
    // The icon of a window's application; a null icon when none is found.
    std::function<QIcon(const WindowInfo& window)> applicationIcon;

    // The capture layer's windows and window pictures (X11), and icons from
    // the applications' desktop entries. `content` must outlive every load.
    static WindowPickerServices system(CaptureContent& content, std::function<bool()> hasScreenCapturePermission);
};

struct WindowItem {
    WindowInfo window;
    std::optional<QImage> thumbnail; // none until captured, and when capturing failed

    uint32_t id() const { return window.id; }
};

// A window names its owning application through WM_CLASS.
bool hasOwningApplication(const WindowInfo& window);
// The application's name, or "Unknown".
QString applicationNameText(const WindowInfo& window);
// The title; else the application's name; else "Unknown".
QString windowTitleText(const WindowInfo& window);
// "1440 x 900": the frame's size in whole points.
QString windowSizeText(const WindowInfo& window);
// The thumbnail's pixel size: the window scaled to fit 200 x 150 (a smaller
// window is enlarged).
QSize thumbnailSize(const QSizeF& windowSize);
// The windows the list offers, in the order given: of an application, not of
// this process, at least 100 x 100 points.
std::vector<WindowInfo> listedWindows(const std::vector<WindowInfo>& windows);

class WindowPickerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
public:
    explicit WindowPickerViewModel(WindowPickerServices services, QObject* parent = nullptr);
    ~WindowPickerViewModel() override;

    const std::vector<WindowItem>& windows() const { return m_windows; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    // Fetches the windows and their thumbnails, then publishes the list once.
    // Returns at once; loads may overlap, each publishing when it ends.
    void loadWindows();
    // One thumbnail; `done` gets the picture or none, on the main thread.
    // Nothing is captured (or logged) without screen-capture permission.
    void captureThumbnail(const WindowInfo& window, std::function<void(std::optional<QImage>)> done);

    const WindowPickerServices& services() const { return m_services; }

signals:
    void windowsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    // A load has ended, whatever its outcome.
    void loadFinished();

private:
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    WindowPickerServices m_services;
    std::vector<WindowItem> m_windows;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
};

// One window of the list as a flat button: thumbnail, icon and title,
// application name, size, chevron.
class WindowRow final : public QAbstractButton {
    Q_OBJECT
public:
    WindowRow(WindowItem item, QIcon applicationIcon, std::function<void()> onSelect, QWidget* parent = nullptr);

    const WindowItem& item() const { return m_item; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowItem m_item;
    QIcon m_applicationIcon;
    std::function<void()> m_onSelect;
};

// The sheet: header with "Refresh", the loading, error, empty or list body,
// and "Cancel" (Ctrl+Esc). 450 x 400 points. It makes its view model when it
// is first shown and loads at once.
class WindowPicker : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Select Window to Record");

    // `onSelect` gets the chosen window; `dismiss` closes the sheet (after a
    // choice, and on "Cancel").
    WindowPicker(WindowPickerServices services, std::function<void(const WindowInfo&)> onSelect,
        std::function<void()> dismiss, QWidget* parent = nullptr);

    WindowPickerViewModel* viewModel() const { return m_viewModel; }
    enum class Body { loading, error, empty, list };
    Body body() const;
    QList<WindowRow*> rows() const;
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString bodyText() const; // the loading, error or empty text

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Colours the parts that do not paint from the palette themselves, for
    // the appearance the sheet's palette is in: at construction and again on
    // every switch while it is open.
    void applyAppearance();
    void rebuild();
    void choose(const WindowInfo& window);

    WindowPickerServices m_services;
    std::function<void(const WindowInfo&)> m_onSelect;
    std::function<void()> m_dismiss;
    WindowPickerViewModel* m_viewModel = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QList<QWidget*> m_dividers;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_chosen = false;
};
