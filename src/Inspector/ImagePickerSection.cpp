/*
 * Builds the picker's widgets once and then keeps them in step with the styling. rebuildTiles
 * replaces the tiles and ends in updateState, which refreshes selection, thumbnails, busy marks
 * and the rows below. The wallpaper, a background, a file and "Clear" follow one sequence: count
 * the choice, write a changed copy of the styling through the binding, set or drop the preview
 * image, call updateState, then onApply. Selection is not stored but worked out from
 * `fillImagePath` whenever it is asked for. Services supplies the catalog, the desktop picture,
 * the screens and the file dialog, and the parts whose service is absent are skipped.
 */
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "Assets/BackgroundCatalog.h"
#include "Inspector/AdaptiveGridLayout.h"
#include "Inspector/ImagePickerSection.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PackPicker.h"

namespace {
// A file that is missing or cannot be decoded gives none, which callers store as "no preview".
std::optional<QImage> loadImage(const QString& path)
{
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The image scaled to fill `size` and cropped to it, corners rounded.
QPixmap filledThumbnail(const QImage& image, QSize size, qreal radius, qreal ratio)
{
    // The pixmap has physical pixels, but after setDevicePixelRatio the painter works in logical
    // points: 48 x 32 at ratio 2 is 96 x 64 pixels, still drawn as 48 x 32.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the clip leaves the corners unpainted, so they must
    // be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setClipPath(clip);
    // Expanding covers the whole box, and the centred offset splits the excess between both sides.
    // 1920 x 1080 in 48 x 32 becomes about 56.9 x 32, drawn from x = -4.4.
    const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(
        QRectF(QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled), image);
    return pixmap;
}
} // namespace

ImagePickerSection::Services ImagePickerSection::Services::system(
    BackgroundCatalog& catalog, const DesktopPicture* desktopPicture)
{
    Services services;
    services.catalog = &catalog;
    services.desktopPicture = desktopPicture;
    // Asks Qt anew at each call, so screens that come or go are noticed. Sizes are in pixels, as
    // targetScreen compares them with the recorded size: 1440 x 900 at ratio 2 counts as 2880 x
    // 1800.
    services.screens = [] {
        std::vector<DesktopScreen> screens;
        const QScreen* primary = QGuiApplication::primaryScreen();
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(
                { screen->name(), QSizeF(screen->geometry().size()) * screen->devicePixelRatio(), screen == primary });
        return screens;
    };
    services.chooseImageFile = [](QWidget* parent) -> std::optional<QString> {
        QStringList patterns;
        // Builds the name filter from the formats Qt can read at run time, as in "*.png *.jpg".
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        QFileDialog dialog(parent, QObject::tr("Choose an Image"));
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QObject::tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    return services;
}

ImagePickerSection::ImagePickerSection(Binding<ScreenStyling> styling, std::optional<QSizeF> recordedScreenSize,
    std::function<void()> onApply, Services services, QWidget* parent)
    : QWidget(parent)
    , m_styling(std::move(styling))
    , m_recordedScreenSize(recordedScreenSize)
    , m_onApply(std::move(onApply))
    , m_services(std::move(services))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* gridHolder = new QWidget(this);
    m_grid = new AdaptiveGridLayout(64, 6, 6, gridHolder);
    layout->addWidget(gridHolder);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(6);
    m_fromFile = new QPushButton(tr("From File..."), this);
    m_clear = new QPushButton(tr("Clear"), this);
    for (QPushButton* button : { m_fromFile, m_clear }) {
        button->setFont(InspectorStyle::font(11));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_fromFile, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { clearImage(); });

    m_previewRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_previewRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_previewImage = new QLabel(m_previewRow);
    m_previewImage->setFixedSize(48, 32);
    m_previewName = new QLabel(m_previewRow);
    m_previewName->setFont(InspectorStyle::font(11));
    m_previewName->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_previewImage);
    row->addWidget(m_previewName, 1);
    layout->addWidget(m_previewRow);

    LabeledSlider::Inputs blur;
    blur.label = tr("Blur");
    blur.value = Bindings::field(m_styling, &ScreenStyling::imageBlurRadius);
    blur.lower = 0;
    blur.upper = 100;
    blur.suffix = QStringLiteral("px");
    blur.decimals = 0;
    blur.onChanged = [this] {
        if (m_onApply)
            m_onApply();
    };
    m_blur = new LabeledSlider(std::move(blur), LabeledSlider::Writes::continuous, this);
    layout->addWidget(m_blur);

    // A new list of backgrounds needs new tiles; a thumbnail or a download state only changes how
    // existing tiles look.
    if (BackgroundCatalog* catalog = m_services.catalog) {
        connect(catalog, &BackgroundCatalog::backgroundsChanged, this, [this] { rebuildTiles(); });
        connect(catalog, &BackgroundCatalog::thumbnailsChanged, this, [this] { updateState(); });
        connect(catalog, &BackgroundCatalog::downloadingChanged, this, [this] { updateState(); });
    }
    // Comes last because it ends in updateState, which uses the "Clear" button, the preview row
    // and the blur slider.
    rebuildTiles();
}

// Images are loaded on show and not in the constructor, so a picker that is never shown reads no
// files. The wallpaper must be loaded before rebuildTiles, which makes its tile only when the
// preview exists.
void ImagePickerSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const auto path = m_styling().fillImagePath)
        m_imagePreview = loadImage(QString::fromStdString(*path));
    if (const auto wallpaper = wallpaperPath())
        m_wallpaperPreview = loadImage(*wallpaper);
    rebuildTiles();
    if (m_services.catalog)
        m_services.catalog->fetchIfNeeded();
}

// With a recorded size the match is left to screenForPixelSize, and no match means no screen.
// Without one the primary screen is taken, or the first if none is marked primary.
std::optional<DesktopScreen> ImagePickerSection::targetScreen() const
{
    if (!m_services.screens)
        return std::nullopt;
    const std::vector<DesktopScreen> screens = m_services.screens();
    const DesktopScreen* screen = nullptr;
    if (m_recordedScreenSize) {
        screen = screenForPixelSize(screens, *m_recordedScreenSize);
    } else {
        for (const DesktopScreen& candidate : screens)
            if (candidate.primary)
                screen = &candidate;
        if (!screen && !screens.empty())
            screen = &screens.front();
    }
    // Returns a copy, because `screen` points into the local list.
    return screen ? std::optional(*screen) : std::nullopt;
}

std::optional<QString> ImagePickerSection::wallpaperPath() const
{
    const std::optional<DesktopScreen> screen = targetScreen();
    if (!screen || !m_services.desktopPicture)
        return std::nullopt;
    return m_services.desktopPicture->picturePath(screen->name);
}

bool ImagePickerSection::isWallpaperSelected() const
{
    const auto path = m_styling().fillImagePath;
    // The desktop is asked only when a path is set; without one nothing can be selected.
    const auto wallpaper = path ? wallpaperPath() : std::nullopt;
    return wallpaper && QString::fromStdString(*path) == *wallpaper;
}

bool ImagePickerSection::isRemoteSelected(const RemoteBackground& background) const
{
    const auto path = m_styling().fillImagePath;
    if (!path || !m_services.catalog)
        return false;
    // The cached file must exist as well as match, so a background whose file is gone is not shown
    // as selected.
    const QString cached = m_services.catalog->localImageURL(background);
    return QFileInfo::exists(cached) && cached == QString::fromStdString(*path);
}

std::optional<QString> ImagePickerSection::selectedRemoteName() const
{
    if (!m_styling().fillImagePath || !m_services.catalog)
        return std::nullopt;
    for (const RemoteBackground& background : m_services.catalog->backgrounds())
        if (isRemoteSelected(background))
            return QString::fromStdString(background.name);
    return std::nullopt;
}

// Known images come before the file name: a background shows its catalog name, the desktop picture
// "Wallpaper", and other files their own name.
QString ImagePickerSection::currentImageName() const
{
    if (const auto remote = selectedRemoteName())
        return *remote;
    if (isWallpaperSelected())
        return tr("Wallpaper");
    const auto path = m_styling().fillImagePath;
    if (!path)
        return {};
    // Only the last extension goes: "Sunset.final.png" reads "Sunset.final".
    return QFileInfo(QString::fromStdString(*path)).completeBaseName();
}

void ImagePickerSection::applyWallpaper()
{
    const std::optional<QString> wallpaper = wallpaperPath();
    if (!wallpaper)
        return;
    // Makes a download still under way stale. Without a wallpaper the method has already returned,
    // so that download may still apply.
    ++m_choices;
    // Changes one field in a fresh copy of the styling, so the other fields are written back as
    // they are now.
    ScreenStyling styling = m_styling();
    styling.fillImagePath = wallpaper->toStdString();
    m_styling.write(styling);
    m_imagePreview = loadImage(*wallpaper);
    updateState();
    if (m_onApply)
        m_onApply();
}

// `background` is taken by value because the coroutine runs on after the caller's argument may be
// gone.
QCoro::Task<> ImagePickerSection::applyRemote(RemoteBackground background)
{
    if (!m_services.catalog)
        co_return;
    // Remembers this pick's number. Picking A gives 1 and then B gives 2: when A arrives, 1 no
    // longer equals m_choices and A is dropped, whichever download ends first.
    const quint64 choice = ++m_choices;
    QPointer<ImagePickerSection> self(this);
    const auto path = co_await m_services.catalog->downloadImage(background);
    // `self` is tested first: the section may have been destroyed during the wait, and reading
    // m_choices would then touch freed memory.
    if (!self || !path || choice != m_choices)
        co_return;
    // Read after the wait, so that styling edits made during the download are kept.
    ScreenStyling styling = m_styling();
    styling.fillImagePath = path->toStdString();
    m_styling.write(styling);
    m_imagePreview = loadImage(*path);
    updateState();
    if (m_onApply)
        m_onApply();
}

void ImagePickerSection::chooseFile()
{
    // On the next turn of the event loop, so the button's click has ended.
    QTimer::singleShot(0, this, [this] {
        if (!m_services.chooseImageFile)
            return;
        const std::optional<QString> file = m_services.chooseImageFile(this);
        if (!file)
            return;
        // Counted once a file is chosen, so a cancelled dialog leaves a running download free to
        // apply.
        ++m_choices;
        ScreenStyling styling = m_styling();
        // Stored as an absolute path, so it does not depend on the working directory.
        styling.fillImagePath = QFileInfo(*file).absoluteFilePath().toStdString();
        m_styling.write(styling);
        m_imagePreview = loadImage(*file);
        updateState();
        if (m_onApply)
            m_onApply();
    });
}

// Resets the blur along with the path, so the next image starts unblurred. The styling is read
// again between the two writes so that the second builds on what the binding holds after the
// first. onApply runs once, after both.
void ImagePickerSection::clearImage()
{
    ++m_choices;
    ScreenStyling styling = m_styling();
    styling.fillImagePath.reset();
    m_styling.write(styling);
    styling = m_styling();
    styling.imageBlurRadius = 0;
    m_styling.write(styling);
    m_imagePreview.reset();
    updateState();
    if (m_onApply)
        m_onApply();
}

void ImagePickerSection::refresh()
{
    m_blur->refresh();
    updateState();
}

bool ImagePickerSection::showsPreviewRow() const
{
    // isHidden tells whether the row itself was hidden; isVisible would also be false whenever the
    // section is not on screen.
    return !m_previewRow->isHidden();
}

void ImagePickerSection::rebuildTiles()
{
    for (PackTile* tile : m_tiles) {
        m_grid->removeWidget(tile);
        // Deleted on a later turn of the event loop, so a rebuild that starts inside a tile's own
        // click does not destroy the tile while it is still emitting.
        tile->deleteLater();
    }
    m_tiles.clear();
    QWidget* holder = m_grid->parentWidget();
    const auto makeTile = [&](const QString& caption) {
        auto* tile = new PackTile(holder);
        tile->setBox(QSize(64, 44), 4, 6, true);
        tile->setGrayOpacity(0.2);
        tile->setCaption(caption, 68);
        m_grid->addWidget(tile);
        m_tiles << tile;
        return tile;
    };
    // The order made here, the wallpaper if there is one and then the backgrounds in catalog
    // order, is what updateState relies on to find tiles by position.
    if (m_wallpaperPreview) {
        PackTile* tile = makeTile(tr("Wallpaper"));
        tile->setImage(*m_wallpaperPreview);
        tile->setObjectName(QStringLiteral("wallpaper"));
        connect(tile, &QAbstractButton::clicked, this, [this] { applyWallpaper(); });
    }
    if (m_services.catalog)
        for (const RemoteBackground& background : m_services.catalog->backgrounds()) {
            PackTile* tile = makeTile(QString::fromStdString(background.name));
            tile->setObjectName(QStringLiteral("remote-%1").arg(background.id));
            // The lambda keeps its own copy of the background, since the catalog's list may change
            // while the tile exists.
            connect(tile, &QAbstractButton::clicked, this, [this, background] { applyRemote(background); });
        }
    updateState();
}

// Walks the tiles in the order rebuildTiles made them: with a wallpaper and three backgrounds,
// index 0 is the wallpaper and 1 to 3 the backgrounds. Code that sets or drops m_wallpaperPreview
// must therefore rebuild the tiles before this runs.
void ImagePickerSection::updateState()
{
    const bool hasPath = m_styling().fillImagePath.has_value();
    qsizetype index = 0;
    if (m_wallpaperPreview)
        m_tiles[index++]->setSelected(isWallpaperSelected());
    if (m_services.catalog)
        for (const RemoteBackground& background : m_services.catalog->backgrounds()) {
            // The catalog may list more backgrounds than there are tiles until the next rebuild;
            // the extra ones are left out instead of reading past the end.
            if (index >= m_tiles.size())
                break;
            PackTile* tile = m_tiles[index++];
            const auto& thumbnails = m_services.catalog->thumbnails();
            const auto thumbnail = thumbnails.find(background.id);
            // A background without a thumbnail yet gets a null image.
            tile->setImage(thumbnail == thumbnails.end() ? QImage() : thumbnail->second);
            tile->setBusy(m_services.catalog->downloading().contains(background.id));
            tile->setSelected(isRemoteSelected(background));
        }
    m_clear->setVisible(hasPath);
    m_blur->setVisible(hasPath);
    // Needs a loaded image as well as a path: for a file that cannot be read, "Clear" and the blur
    // slider stay while the preview row is hidden.
    m_previewRow->setVisible(hasPath && m_imagePreview.has_value());
    if (hasPath && m_imagePreview)
        m_previewImage->setPixmap(filledThumbnail(*m_imagePreview, QSize(48, 32), 4, devicePixelRatioF()));
    m_previewName->setText(currentImageName());
}
