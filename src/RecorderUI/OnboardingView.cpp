/*
 * Builds the onboarding screen once in the constructor, then keeps it current through rebuild(),
 * where recorder signals, account changes, palette changes and the row buttons all end up.
 * rebuild() asks OnboardingModel for the rows, replaces the row widgets only when that list
 * differs from the one shown, and refreshes the button, the footnote and the height each time. A
 * row button asks the recorder to look again, sets a mark that changes the row's wording, and
 * rebuilds.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/OnboardingView.h"
#include "RecorderUI/UiFont.h"
#include "RecorderUI/WrappingLabel.h"
#include "Recording/Engine/ScreenRecorder.h"

namespace {

bool isDark(const QWidget* w)
{
    // Lightness runs from 0 to 255, so 128 splits it in the middle. The window colour decides, so
    // the view follows the palette it really has.
    return w->palette().color(QPalette::Window).lightness() < 128;
}

QColor named(const QWidget* w, const char* name)
{
    return Theme::color(QString::fromLatin1(name), isDark(w) ? Appearance::dark : Appearance::light);
}

// The system's secondary text colour, which reads at 4.5:1 or more.
QColor secondary(const QWidget* w)
{
    return named(w, "secondaryLabelColor");
}

// Works on a copy of the label's palette and changes one role, so the other colours stay as they
// were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// The application's icon, or its mark drawn here when the desktop gives none.
QPixmap applicationIcon(qreal dpr)
{
    const QIcon icon = QApplication::windowIcon();
    // An icon can be non-null and still offer no sizes, which would give an empty pixmap, so both
    // are tested.
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon.pixmap(QSize(64, 64), dpr);
    QPixmap pixmap(QSize(64, 64) * dpr);
    // Set before the painter opens, so that the drawing below can use 64 by 64 logical units at
    // any scale; at a ratio of 2 the pixmap has 128 by 128 pixels.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined; without this the corners outside the rounded tile could
    // show anything.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(4, 4, 56, 56), 13, 13);
    QLinearGradient gradient(0, 4, 0, 60);
    gradient.setColorAt(0, QColor(58, 58, 64));
    gradient.setColorAt(1, QColor(24, 24, 28));
    painter.fillPath(tile, gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.drawPath(tile);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 3));
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QPointF(32, 32), 12, 12);
    return pixmap;
}

} // namespace

OnboardingView::OnboardingView(
    ScreenRecorder& recorder, AccountStatus& account, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent)
    , m_recorder(recorder)
    , m_account(account)
    , m_onComplete(std::move(onComplete))
{
    setFixedWidth(kWidth);
    setFont(uiFont(13));
    auto* column = new QVBoxLayout(this);
    // The margins leave 400 - 2 * 32 = 336 for the content, which is the width the subtitle and
    // footnote wrap in.
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon(devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    auto* welcome = new QLabel(QStringLiteral("Welcome to Norvella"), this);
    welcome->setFont(uiFont(20, QFont::Bold));
    // The texts wrap without leaving a last word alone on its line.
    m_subtitle = new WrappingLabel(OnboardingModel::header(), this);
    m_subtitle->setFont(uiFont(13));
    m_subtitle->setAlignment(Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(welcome, 0, Qt::AlignHCenter);
    header->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    column->addLayout(header);

    m_rowsBox = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    column->addWidget(m_rowsBox);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(0);
    actions->addSpacing(4); // the spacer between the list and the button
    m_getStarted = new QPushButton(QStringLiteral("Get Started"), this);
    m_getStarted->setFont(uiFont(13, QFont::DemiBold));
    m_getStarted->setCursor(Qt::PointingHandCursor);
    connect(m_getStarted, &QPushButton::clicked, this, [this] {
        if (m_onComplete)
            m_onComplete();
    });
    actions->addWidget(m_getStarted);
    column->addLayout(actions);

    m_footnote = new WrappingLabel(QString(), this);
    m_footnote->setFont(uiFont(11));
    m_footnote->setAlignment(Qt::AlignCenter);
    // Uses the subtitle, the button and the footnote, so it can't run before all three exist.
    applyAppearance();
    column->addWidget(m_footnote);

    // The four signals share one member pointer type, which lets a single list hold them. Any of
    // them redraws from the full set of flags, so their order of arrival doesn't matter.
    for (auto signal : { &ScreenRecorder::hasPermissionChanged, &ScreenRecorder::hasCameraPermissionChanged,
             &ScreenRecorder::hasMicrophonePermissionChanged, &ScreenRecorder::hasAccessibilityPermissionChanged })
        connect(&m_recorder, signal, this, &OnboardingView::rebuild);
    connect(&m_account, &AccountStatus::isAuthenticatedChanged, this, &OnboardingView::rebuild);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The user may have plugged in a device or changed access while in another application.
        // The new flags reach the rows through the signals connected above.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_recorder.refreshPermissionFlags();
        });
    }
    rebuild();
}

OnboardingModel::Flags OnboardingView::flags() const
{
    using State = CaptureDeviceAccess::State;
    // Filled by position: these four must stay in the order in which Flags declares its first four
    // fields.
    OnboardingModel::Flags f { m_recorder.hasPermission(), m_recorder.cameraAccess(), m_recorder.microphoneAccess(),
        m_recorder.hasAccessibilityPermission() };
    // The members stay set once a look has been made. They are masked here, so a row that is ready
    // never carries a "checked again" mark.
    f.checkedDisplayAgain = m_checkedDisplayAgain && !f.hasPermission;
    f.checkedCameraAgain = m_checkedCameraAgain && f.camera.state != State::usable;
    f.checkedMicrophoneAgain = m_checkedMicrophoneAgain && f.microphone.state != State::usable;
    return f;
}

QPushButton* OnboardingView::rowButton(int row) const
{
    // Null both for an index out of range and for a row that has no button.
    return row >= 0 && row < m_rowButtons.size() ? m_rowButtons[row] : nullptr;
}

QString OnboardingView::footnoteText() const
{
    // A child of a hidden view counts as not visible, so before the view is shown the label's
    // visibility tells nothing and its text is used. That works because rebuild() empties the text
    // when there is no note.
    return m_footnote->isVisible() || !isVisible() ? m_footnote->text() : QString();
}

void OnboardingView::rebuild()
{
    const QList<OnboardingModel::Row> rows = OnboardingModel::rows(flags());
    // Unchanged rows keep their widgets, so a refresh that finds nothing new doesn't replace a
    // button under the pointer. The steps after this block still run, as the account can change
    // without any row changing.
    if (rows != m_shownRows) {
        m_shownRows = rows;
        // The old rows go later: the button whose click led here is still
        // handling it.
        for (QWidget* row : std::exchange(m_rowWidgets, {})) {
            // Taken out of the layout and hidden at once, so that the old rows don't count in the
            // height measured below although they are deleted later.
            m_rowsBox->layout()->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        m_rowButtons.clear();
        // The mark and the word in the green that reads on the window.
        const QColor green = named(this, "systemGreenText");
        for (int i = 0; i < rows.size(); ++i) {
            const OnboardingModel::Row& r = rows[i];
            auto* box = new QWidget(m_rowsBox);
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(4, 0, 4, 0);
            line->setSpacing(12);
            auto* status = new QLabel(box);
            const qreal dpr = devicePixelRatioF();
            // Rendered in device pixels and then tagged with the ratio, so it stays sharp: at 1.5
            // the image is 27 pixels wide and is shown 18 wide.
            QImage image
                = Icons::symbolImage(r.granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                    int(18 * dpr), r.granted ? green : secondary(this));
            image.setDevicePixelRatio(dpr);
            status->setPixmap(QPixmap::fromImage(image));
            status->setFixedSize(18, 18);
            line->addWidget(status);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* title = new QLabel(r.title, box);
            title->setFont(uiFont(13, QFont::Medium));
            // The advice for a refused device takes a few lines.
            auto* description = new WrappingLabel(r.description, box);
            description->setFont(uiFont(11));
            setTextColor(description, secondary(this));
            texts->addWidget(title);
            texts->addWidget(description);
            // The stretch gives the texts all spare width, which keeps the button or the granted
            // word at the right edge.
            line->addLayout(texts, 1);
            QPushButton* button = nullptr;
            if (r.granted) {
                auto* granted = new QLabel(r.grantedText, box);
                granted->setFont(uiFont(12));
                setTextColor(granted, green);
                line->addWidget(granted);
            } else if (!r.control.isEmpty()) {
                button = new QPushButton(r.control, box);
                button->setFont(uiFont(11));
                button->setCursor(Qt::PointingHandCursor);
                // Border and background are faint tints of the text colour, so one style sheet
                // serves light and dark. Each marker appears several times, and one arg() call
                // fills all its places.
                const QColor text = palette().color(QPalette::WindowText);
                button->setStyleSheet(
                    QStringLiteral("QPushButton { border: 1px solid rgba(%1,%2,%3,0.22); border-radius: 5px;"
                                   " padding: 3px 10px; background: rgba(%1,%2,%3,0.05); }"
                                   "QPushButton:hover { background: rgba(%1,%2,%3,0.10); }")
                        .arg(text.red())
                        .arg(text.green())
                        .arg(text.blue()));
                // The index is captured by value and compared with RowIndex, so that enum and the
                // order of OnboardingModel::rows() must change together. The accessibility row has
                // no branch because its empty control gives it no button.
                connect(button, &QPushButton::clicked, this, [this, i] {
                    if (i == kCameraRow)
                        checkCameraAgain();
                    else if (i == kMicrophoneRow)
                        checkMicrophoneAgain();
                    else if (i == kScreenRecordingRow)
                        checkDisplayAgain();
                });
                line->addWidget(button);
            }
            // Appended even when null, so that a position in this list is always the row's index.
            m_rowButtons.append(button);
            static_cast<QVBoxLayout*>(m_rowsBox->layout())->addWidget(box);
            // Shown now, not on a later turn of the event loop: the view is
            // measured (and may be grabbed) before that.
            box->show();
            m_rowWidgets.append(box);
        }
        // The inner layout is settled first, so that the outer one measures the new rows.
        m_rowsBox->layout()->activate();
    }
    // Only the display decides; a missing camera or microphone doesn't hold the user back.
    m_getStarted->setEnabled(m_recorder.hasPermission());
    const std::optional<QString> note
        = OnboardingModel::footnote(m_recorder.hasPermission(), m_account.isAuthenticated());
    // Emptied as well as hidden when there is no note, because footnoteText() reads the text while
    // the view is hidden.
    m_footnote->setText(note.value_or(QString()));
    m_footnote->setVisible(note.has_value());
    // Exactly kWidth wide, as high as the content: long descriptions wrap
    // rather than widen the view.
    layout()->activate();
    setFixedHeight(layout()->totalHeightForWidth(kWidth));
}

void OnboardingView::applyAppearance()
{
    setTextColor(m_subtitle, secondary(this));
    setTextColor(m_footnote, secondary(this));
    // The accent that white words read on; darker, not lighter, while hovered.
    const QColor accent = named(this, "accentFill");
    m_getStarted->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px;"
                       " padding: 8px 12px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:disabled { background: rgba(128,128,128,0.25);"
                       " color: rgba(128,128,128,0.9); }")
            .arg(accent.name(), accent.darker(110).name()));
}

void OnboardingView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary texts and the rows take their colours from the appearance.
    if (event->type() == QEvent::PaletteChange && m_footnote) {
        applyAppearance();
        // Rows hold no colours, so the new list would equal the shown one and the widgets would
        // keep their old colours. Clearing it forces them to be built again.
        m_shownRows.clear();
        rebuild();
    }
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored; only a show made by the program reads the flags here.
    if (!event->spontaneous())
        m_recorder.refreshPermissionFlags();
}

void OnboardingView::checkCameraAgain()
{
    lookAgain(&ScreenRecorder::requestCameraPermission, &OnboardingView::m_checkedCameraAgain);
}

void OnboardingView::checkMicrophoneAgain()
{
    lookAgain(&ScreenRecorder::requestMicrophonePermission, &OnboardingView::m_checkedMicrophoneAgain);
}

// One routine serves both devices through member pointers. The coroutine lambda captures nothing
// and takes everything as parameters: those are copied into the coroutine's frame, while captures
// would die with the temporary lambda at the first suspension. The guarded pointers let the view
// or the recorder be destroyed during the wait.
void OnboardingView::lookAgain(QCoro::Task<> (ScreenRecorder::*request)(), bool OnboardingView::*checked)
{
    // A device plugged in or opened to this user since shows as ready; one
    // still missing or refused says it was looked for again.
    [](QPointer<OnboardingView> v, QPointer<ScreenRecorder> r, auto request, auto checked) -> QCoro::Task<> {
        if (r)
            co_await (r.data()->*request)();
        if (!v)
            co_return;
        // Set after the wait, so that a first look doesn't claim a result before it has one.
        v.data()->*checked = true;
        // Called directly, since a look that changes nothing may bring no signal and the row must
        // still say it was made.
        v->rebuild();
    }(QPointer<OnboardingView>(this), &m_recorder, request, checked);
}

void OnboardingView::checkDisplayAgain()
{
    // Nothing can be granted: look again, and say so when it is still out of reach.
    m_recorder.refreshPermissionFlags();
    // Stays harmless when the display has been reached, as flags() masks it then.
    m_checkedDisplayAgain = true;
    rebuild();
}
