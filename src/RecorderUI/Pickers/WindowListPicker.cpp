/*
 * Builds the list of recordable windows and the sheet that shows it. A load reads the window list
 * on a pool thread, returns to the main thread to filter it, then starts one pool task per
 * thumbnail and publishes the finished list once the last result is in. The view model holds the
 * windows, the loading flag and the error; the sheet derives its page from these three and
 * rebuilds itself on their change signals. View model state is touched on the main thread, so it
 * needs no lock. A clicked row passes its window to the selection callback and then dismisses the
 * sheet.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Capture/CaptureContent.h"
#include "Platform/Capture/X11ScreenGrabber.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/Pickers/WindowListPicker.h"
#include "RecorderUI/Pickers/WindowListPickerIcons.h"

namespace {

// The text colour at the opacity that still reads at 4.5:1 on the rows'
// faint fill in either appearance.
QColor secondaryColor(const QWidget* widget)
{
    // The alpha is replaced here, not multiplied, so callers can divide by secondary.alphaF() to
    // get back to an absolute opacity.
    QColor c = widget->palette().color(QPalette::WindowText);
    c.setAlphaF(0.72);
    return c;
}

// Multiplies the alpha the colour already has: a colour at 0.72 with a factor of 0.5 ends at 0.36.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

// A small indeterminate spinner: twelve fading spokes.
class Spinner final : public QWidget {
public:
    // The timer is a child of the widget and stops with it. Twelve steps of 80 ms make one turn in
    // 960 ms.
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(28, 28);
        auto* timer = new QTimer(this);
        timer->setInterval(80);
        connect(timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin in the middle, each spoke is the same upward line and only the rotation
        // changes, 30 degrees for each of the twelve. The outer end at 11.5 plus half the pen
        // width stays inside the half size of 14.
        painter.translate(width() / 2.0, height() / 2.0);
        const QColor base = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            // Age 0 is the brightest spoke. At step 3, spoke 3 has age 0 and alpha 0.85, spoke 2
            // has age 1 and 0.79, and spoke 4 has age 11 and 0.19. Adding 12 keeps the remainder
            // from going negative when i is larger than the step.
            const int age = (m_step - i + 12) % 12;
            painter.setPen(QPen(withAlpha(base, 0.85 - age * 0.06), 2.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -6.5), QPointF(0, -11.5));
            painter.rotate(30);
        }
    }

private:
    int m_step = 0;
};

// The appearance the widget's palette shows: the application's palette
// follows the person's choice, which need not be the desktop's.
Appearance appearanceOf(const QWidget* widget)
{
    // Lightness runs from 0 to 255, so a window background in the lower half counts as dark.
    return widget->palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QLabel* symbolLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Centres a symbol or spinner above its text: the equal stretches above and below share the spare
// height. The layout reparents both widgets to the column, whatever parent they were made with.
QWidget* stateColumn(QWidget* top, QLabel* text, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->addStretch();
    layout->addWidget(top, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
    return column;
}

// The line is nothing but its filled background, so its colour is the palette's Window role, which
// applyAppearance() sets.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

// An empty name counts as no application. Such a window reads "Unknown" in applicationNameText()
// and is left out by listedWindows().
bool hasOwningApplication(const WindowInfo& window)
{
    return !window.applicationName.isEmpty();
}

QString applicationNameText(const WindowInfo& window)
{
    return hasOwningApplication(window) ? window.applicationName : QStringLiteral("Unknown");
}

QString windowTitleText(const WindowInfo& window)
{
    if (!window.title.isEmpty())
        return window.title;
    return applicationNameText(window);
}

// Fractions are cut off, not rounded: a width of 1440.7 reads 1440.
QString windowSizeText(const WindowInfo& window)
{
    return QStringLiteral("%1 x %2")
        .arg(qint64(std::trunc(window.frame.width())))
        .arg(qint64(std::trunc(window.frame.height())));
}

// The smaller of the two ratios wins, so both sides fit. 1000 x 500 gives min(0.2, 0.3) and
// becomes 200 x 100; 100 x 100 gives min(2, 1.5) and becomes 150 x 150. A size without area gives
// an invalid QSize, and a very flat window can truncate to a side of 0 (40000 x 100 gives a height
// of 0.5); captureThumbnail() skips both through isEmpty().
QSize thumbnailSize(const QSizeF& windowSize)
{
    if (windowSize.width() <= 0 || windowSize.height() <= 0)
        return {};
    const double scale = std::min(200.0 / windowSize.width(), 150.0 / windowSize.height());
    return QSize(int(windowSize.width() * scale), int(scale * windowSize.height()));
}

std::vector<WindowInfo> listedWindows(const std::vector<WindowInfo>& windows)
{
    const int64_t ownProcess = QCoreApplication::applicationPid();
    std::vector<WindowInfo> kept;
    for (const WindowInfo& window : windows) {
        // A process id of 0 is not compared with ours, so such a window is dropped only if it has
        // no application name or carries the own-window flag.
        if (!hasOwningApplication(window) || window.isOwnWindow
            || (window.processId != 0 && window.processId == ownProcess))
            continue;
        // Either side below 100 drops the window; exactly 100 x 100 stays.
        if (window.frame.width() < 100 || window.frame.height() < 100)
            continue;
        kept.push_back(window);
    }
    return kept;
}

WindowPickerServices WindowPickerServices::system(
    CaptureContent& content, std::function<bool()> hasScreenCapturePermission)
{
    WindowPickerServices services;
    // The lambda keeps a plain pointer, so copies of the services do not extend the life of
    // `content`.
    CaptureContent* source = &content;
    services.fetchContent = [source] { return source->shareableContent(); };
    // Runs on a pool thread, with a grabber of its own for each call. A failure to open or to grab
    // goes back as the error, which the view model logs before leaving the thumbnail empty.
    services.captureImage = [](const WindowInfo& window, QSize size) -> std::expected<QImage, CaptureError> {
        X11ScreenGrabber::Target target;
        target.kind = X11ScreenGrabber::Target::Kind::Window;
        target.windowId = window.id;
        auto grabber = X11ScreenGrabber::create(target);
        if (!grabber)
            return std::unexpected(grabber.error());
        // The grabber only shrinks: a window smaller than the thumbnail is
        // grabbed whole and enlarged here.
        const QSize source = (*grabber)->sourceSize();
        // Both sides must be smaller for the source size to be used: a 120 x 100 source with a
        // requested 180 x 150 is grabbed at 120 x 100 and scaled up below. If only one side is
        // smaller, the requested size goes to the grabber.
        QSize grabSize = size;
        if (source.isValid() && source.width() < size.width() && source.height() < size.height())
            grabSize = source;
        QImage image(grabSize, QImage::Format_RGB32);
        // The stride is passed along because the image, not the caller, decides how long a row is
        // in memory.
        auto grabbed = (*grabber)->grab(image.bits(), image.width(), image.height(), size_t(image.bytesPerLine()));
        if (!grabbed)
            return std::unexpected(grabbed.error());
        // The aspect ratio can be ignored because the requested size was already derived from the
        // window's proportions; the result then has exactly that size.
        if (image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    };
    services.hasScreenCapturePermission = std::move(hasScreenCapturePermission);
    services.applicationIcon = [](const WindowInfo& window) { return DesktopEntryIcons::shared().iconFor(window); };
    return services;
}

WindowPickerViewModel::WindowPickerViewModel(WindowPickerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

WindowPickerViewModel::~WindowPickerViewModel() = default;

// Signals only on a real change. The flag starts as true, so the first load emits nothing here and
// the sheet has to do its first rebuild itself.
void WindowPickerViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void WindowPickerViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

// Goes from the main thread to a pool thread for the list, back to the main thread for the
// filtering, then out again through captureThumbnail() for each window. Every outcome that reaches
// a living view model ends in setLoading(false) and loadFinished().
void WindowPickerViewModel::loadWindows()
{
    // Loading goes on before the error is cleared, so the rebuild caused by the error change still
    // finds the loading page.
    setLoading(true);
    setErrorMessage(std::nullopt);
    // The model can be destroyed while the work is under way. The guarded pointer travels with the
    // tasks but is tested only back on the main thread, where the model lives.
    QPointer<WindowPickerViewModel> self(this);
    // Copied so that the pool thread never reads the view model's own members.
    auto fetch = m_services.fetchContent;
    QThreadPool::globalInstance()->start([self, fetch] {
        auto content = fetch ? fetch() : std::unexpected(CaptureError { CaptureError::Kind::NoDisplayServer, {} });
        postToMain([self, content = std::move(content)] {
            if (!self)
                return;
            if (!content) {
                // The message is set before loading ends, so the sheet goes straight from the
                // loading page to the error page. The windows of an earlier load stay in m_windows
                // but are not shown while the error is set.
                self->setErrorMessage(
                    QStringLiteral("Failed to fetch windows: ") + QString::fromStdString(content.error().message()));
                self->setLoading(false);
                emit self->loadFinished();
                return;
            }
            // One load's items, filled by index as the thumbnails come in.
            struct Load {
                std::vector<WindowItem> items;
                size_t pending = 0;
            };
            // Shared by the callbacks of this load, which keep it alive until the last one has
            // run. Overlapping loads each have their own and cannot mix their items.
            auto load = std::make_shared<Load>();
            // listedWindows() returns fresh copies, so its elements can be moved from although
            // `content` is const inside this lambda.
            for (WindowInfo& window : listedWindows(content->windows))
                load->items.push_back({ std::move(window), std::nullopt });
            auto publish = [self, load] {
                if (!self)
                    return;
                // Leaves the load's items empty, so publishing must be the last use of them.
                self->m_windows = std::move(load->items);
                // While loading is still on, the rebuild from this signal only selects the loading
                // page, and setLoading(false) then builds the rows. If an overlapping load has
                // already switched loading off, this signal is the one that refreshes the rows.
                emit self->windowsChanged();
                self->setLoading(false);
                emit self->loadFinished();
            };
            // The full count is set before the first capture starts, so an early result cannot
            // bring it to zero while others are still to be requested.
            load->pending = load->items.size();
            // With no items no callback would ever run, so an empty list is published here;
            // otherwise the loading page would stay up.
            if (load->pending == 0) {
                publish();
                return;
            }
            for (size_t index = 0; index < load->items.size(); ++index) {
                // Results come back in any order; the index puts each picture with its own window
                // and keeps the list order. A failed capture counts too, so one bad window does
                // not hold up the list.
                self->captureThumbnail(load->items[index].window, [load, index, publish](std::optional<QImage> image) {
                    if (index < load->items.size())
                        load->items[index].thumbnail = std::move(image);
                    if (--load->pending == 0)
                        publish();
                });
            }
        });
    });
}

void WindowPickerViewModel::captureThumbnail(const WindowInfo& window, std::function<void(std::optional<QImage>)> done)
{
    // Asked for each thumbnail on the main thread, before any work is queued. A missing permission
    // function counts as no permission.
    const bool permitted = m_services.hasScreenCapturePermission && m_services.hasScreenCapturePermission();
    const QSize size = thumbnailSize(window.frame.size());
    if (!permitted || !m_services.captureImage || size.isEmpty()) {
        postToMain(this, [done] { done(std::nullopt); });
        return;
    }
    QPointer<WindowPickerViewModel> self(this);
    auto capture = m_services.captureImage;
    QThreadPool::globalInstance()->start([self, capture, window, size, done] {
        auto image = capture(window, size);
        postToMain([self, image = std::move(image), done] {
            // With the model gone `done` is dropped without being called. For loadWindows()
            // nothing is lost, since its publish step would have stopped at the same test.
            if (!self)
                return;
            if (!image) {
                qCCritical(Log::recording(), "Failed to capture window thumbnail: %s", image.error().message().c_str());
                done(std::nullopt);
                return;
            }
            // The captured result is const in this lambda and cannot be moved from. Copying a
            // QImage only shares its pixels.
            QImage picture = *image;
            done(std::move(picture));
        });
    });
}

WindowRow::WindowRow(WindowItem item, QIcon applicationIcon, std::function<void()> onSelect, QWidget* parent)
    : QAbstractButton(parent)
    , m_item(std::move(item))
    , m_applicationIcon(std::move(applicationIcon))
    , m_onSelect(std::move(onSelect))
{
    setCursor(Qt::PointingHandCursor);
    // Rows take no keyboard focus, so clicking one does not move it either.
    setFocusPolicy(Qt::NoFocus);
    // The button has no text of its own, since everything is painted, so assistive tools need the
    // name set here.
    setAccessibleName(windowTitleText(m_item.window));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onSelect)
            m_onSelect();
    });
}

QSize WindowRow::sizeHint() const
{
    // The 80 point thumbnail box with 10 points above and below. The layout may stretch the width.
    return QSize(400, 80 + 20);
}

void WindowRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor secondary = secondaryColor(this);
    const QColor primary = palette().color(QPalette::WindowText);

    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 8, 8);
    // Dividing by the colour's own alpha cancels it, so the fill has an absolute opacity: 0.72 x
    // (0.05 / 0.72) = 0.05. The 0.2 and 0.3 further down work the same way.
    painter.fillPath(background, withAlpha(secondary, 0.05 / secondary.alphaF()));
    painter.setClipPath(background);

    // The thumbnail box: the picture fitted in 120 x 80, or a placeholder.
    const QRectF box(10, (height() - 80) / 2.0, 120, 80);
    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 6, 6);
    painter.save();
    // Intersected with the row's clip so the picture gets the box's rounded corners; the restore
    // below lifts it again, or the text would be clipped to the box.
    painter.setClipPath(boxPath, Qt::IntersectClip);
    if (m_item.thumbnail && !m_item.thumbnail->isNull()) {
        // The aspect ratio is kept and the rest of the box stays empty: a 200 x 100 picture
        // becomes 120 x 60, centred with 10 points above and below.
        const QSizeF fitted = QSizeF(m_item.thumbnail->size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        painter.drawImage(target, *m_item.thumbnail);
    } else {
        painter.fillRect(box, withAlpha(secondary, 0.2 / secondary.alphaF()));
        const QImage symbol = Icons::symbolImage(QStringLiteral("macwindow"), 24, secondary);
        painter.drawImage(QPointF(box.center().x() - 12, box.center().y() - 12), symbol);
    }
    painter.restore();
    painter.setPen(QPen(withAlpha(secondary, 0.3 / secondary.alphaF()), 1));
    painter.drawPath(boxPath);

    // The text column.
    const double textX = box.right() + 12;
    const double chevronWidth = 14;
    // What is left between the thumbnail and the chevron. In a row 418 wide the text starts at
    // 142, and 418 - 142 - 12 - 14 - 10 leaves 240.
    const double textWidth = width() - textX - 12 - chevronWidth - 10;
    const QFont headline = PickerPanels::font(13, QFont::DemiBold);
    const QFont subheadline = PickerPanels::font(11);
    const QFont caption = PickerPanels::font(10);
    const QFontMetricsF hm(headline), sm(subheadline), cm(caption);
    const double total = hm.height() + 4 + sm.height() + 4 + cm.height();
    // The three lines with their two gaps of 4 are centred as one block in the row's height; y
    // then moves down line by line.
    double y = (height() - total) / 2;

    double titleX = textX;
    if (!m_applicationIcon.isNull()) {
        // The pixmap is requested for the screen's pixel ratio and may hold more than 16 x 16
        // pixels, so its whole pixel rectangle is drawn into the 16 point target.
        const QPixmap icon = m_applicationIcon.pixmap(QSize(16, 16), devicePixelRatioF());
        painter.drawPixmap(QRectF(textX, y + (hm.height() - 16) / 2, 16, 16), icon, QRectF(icon.rect()));
        // Only the title moves right, by the icon and a gap of 6, and its width shrinks by the
        // same 22. Without an icon it lines up with the two lines below.
        titleX += 16 + 6;
    }
    painter.setPen(primary);
    painter.setFont(headline);
    painter.drawText(QRectF(titleX, y, textWidth - (titleX - textX), hm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        hm.elidedText(windowTitleText(m_item.window), Qt::ElideRight, textWidth - (titleX - textX)));
    y += hm.height() + 4;
    painter.setPen(secondary);
    painter.setFont(subheadline);
    painter.drawText(QRectF(textX, y, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        sm.elidedText(applicationNameText(m_item.window), Qt::ElideRight, textWidth));
    y += sm.height() + 4;
    painter.setFont(caption);
    painter.drawText(
        QRectF(textX, y, textWidth, cm.height()), Qt::AlignLeft | Qt::AlignVCenter, windowSizeText(m_item.window));

    const QImage chevron = Icons::symbolImage(QStringLiteral("chevron.right"), 14, secondary);
    painter.drawImage(QPointF(width() - 10 - chevronWidth, (height() - 14) / 2.0), chevron);
}

WindowPicker::WindowPicker(WindowPickerServices services, std::function<void(const WindowInfo&)> onSelect,
    std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_onSelect(std::move(onSelect))
    , m_dismiss(std::move(dismiss))
{
    setFixedSize(450, 400);
    setWindowTitle(kTitle);
    setFont(PickerPanels::font(13));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(kTitle, this);
    title->setFont(PickerPanels::font(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch();
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setFlat(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    // Its colour comes from its palette (applyAppearance()): a style sheet set
    // again on a switch would drop the sheet's font for the application's.
    m_refresh->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; }"));
    // The view model exists only after the first show, hence the test.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->loadWindows();
    });
    header->addWidget(m_refresh);
    column->addLayout(header);
    m_dividers.append(divider(this));
    column->addWidget(m_dividers.back());

    m_body = new QStackedWidget(this);
    m_loadingText = new QLabel(QStringLiteral("Loading windows..."), this);
    m_errorText = new QLabel(this);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(QStringLiteral("No windows available"), this);
    m_errorIcon = symbolLabel(this);
    m_emptyIcon = symbolLabel(this);
    // The pages must be added in the order of the Body values (loading, error, empty, list),
    // because rebuild() uses the value as the page index.
    m_body->addWidget(stateColumn(new Spinner(this), m_loadingText, m_body));
    m_body->addWidget(stateColumn(m_errorIcon, m_errorText, m_body));
    m_body->addWidget(stateColumn(m_emptyIcon, m_emptyText, m_body));
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listContent = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(16, 12, 16, 12);
    m_listLayout->setSpacing(8);
    // The trailing stretch keeps a short list at the top; rebuild() inserts the rows in front of
    // it.
    m_listLayout->addStretch();
    scroll->setWidget(m_listContent);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    m_dividers.append(divider(this));
    column->addWidget(m_dividers.back());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    footer->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    footer->addWidget(m_cancel);
    column->addLayout(footer);
    // Comes last because it colours the button, labels, icons and dividers made above.
    applyAppearance();
}

void WindowPicker::applyAppearance()
{
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = secondaryColor(this);
    {
        QPalette p = m_refresh->palette();
        p.setColor(QPalette::ButtonText, Theme::color(QStringLiteral("linkColor"), appearanceOf(this)));
        m_refresh->setPalette(p);
    }
    // Palettes are changed on the child widgets, never on the sheet itself, so this does not send
    // the sheet another PaletteChange and changeEvent() does not loop.
    for (QLabel* label : { m_loadingText, m_errorText, m_emptyText }) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    }
    // The symbols are rendered into pixmaps with a fixed colour, so they have to be made again on
    // each switch.
    m_errorIcon->setPixmap(QPixmap::fromImage(Icons::symbolImage(QStringLiteral("exclamationmark.triangle"), 34,
        Theme::color(QStringLiteral("systemOrange"), appearanceOf(this)))));
    m_emptyIcon->setPixmap(QPixmap::fromImage(Icons::symbolImage(QStringLiteral("macwindow"), 34, secondary)));
    for (QWidget* line : m_dividers) {
        QPalette p = line->palette();
        p.setColor(QPalette::Window, withAlpha(text, 0.12));
        line->setPalette(p);
    }
}

void WindowPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
}

void WindowPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows keep the model and its list; only "Refresh" loads again.
    if (m_viewModel)
        return;
    m_viewModel = new WindowPickerViewModel(m_services, this);
    connect(m_viewModel, &WindowPickerViewModel::windowsChanged, this, &WindowPicker::rebuild);
    connect(m_viewModel, &WindowPickerViewModel::isLoadingChanged, this, &WindowPicker::rebuild);
    connect(m_viewModel, &WindowPickerViewModel::errorMessageChanged, this, &WindowPicker::rebuild);
    // Needed because the model already starts as loading, so the load below sends no change signal
    // for it.
    rebuild();
    m_viewModel->loadWindows();
}

// The order of the tests is the priority: loading hides an earlier error or list, so "Refresh"
// shows the spinner, and an error hides windows left from an earlier load.
WindowPicker::Body WindowPicker::body() const
{
    if (!m_viewModel || m_viewModel->isLoading())
        return Body::loading;
    if (m_viewModel->errorMessage())
        return Body::error;
    if (m_viewModel->windows().empty())
        return Body::empty;
    return Body::list;
}

QString WindowPicker::bodyText() const
{
    switch (body()) {
    case Body::loading:
        return m_loadingText->text();
    case Body::error:
        return m_errorText->text();
    case Body::empty:
        return m_emptyText->text();
    case Body::list:
        break;
    }
    return {};
}

QList<WindowRow*> WindowPicker::rows() const
{
    // Only direct children count, which is where rebuild() puts the rows.
    return m_listContent->findChildren<WindowRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void WindowPicker::rebuild()
{
    const Body shown = body();
    m_body->setCurrentIndex(int(shown));
    if (shown == Body::error)
        m_errorText->setText(m_viewModel->errorMessageText());
    // On the other pages the old rows stay in place, hidden with the list page, until the next
    // list replaces them.
    if (shown != Body::list)
        return;
    // Deleted at once, not later, so the layout holds only its stretch again and rows() does not
    // report old rows. rows() returns a list of its own, so deleting while walking it is fine.
    for (WindowRow* row : rows())
        delete row;
    int position = 0;
    for (const WindowItem& item : m_viewModel->windows()) {
        const QIcon icon = m_services.applicationIcon ? m_services.applicationIcon(item.window) : QIcon();
        // The row's callback keeps a copy, because the next load replaces the vector that `item`
        // refers to.
        const WindowInfo window = item.window;
        auto* row = new WindowRow(
            item, icon, [this, window] { choose(window); }, m_listContent);
        m_listLayout->insertWidget(position++, row);
    }
}

void WindowPicker::choose(const WindowInfo& window)
{
    // Only the first choice counts: a second click before the sheet closes must not report another
    // window. The flag is never reset, so a sheet delivers one choice in its life.
    if (m_chosen)
        return;
    m_chosen = true;
    if (m_onSelect)
        m_onSelect(window);
    if (m_dismiss)
        m_dismiss();
}
