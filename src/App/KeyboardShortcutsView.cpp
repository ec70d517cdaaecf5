/*
 * Builds a fixed-size sheet: a header with a title and a default button, a divider line, and a
 * scrolling body filled from the table that sections() returns. The constructor walks that table
 * once and hands each section to sectionWidget(), which lays out one line per row, the action on
 * the left and a KeyCap on the right. Most key texts are read from AppShortcuts, so the sheet
 * follows a changed binding without an edit here. The sheet never closes itself: the button and
 * the Escape shortcut both call the stored dismiss callback.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "App/KeyboardShortcutsView.h"
#include "Editor/AppShortcuts.h"
#include "Platform/Ui/Fonts.h"

namespace {

constexpr int kDefaultPadding = 16;

// NativeText is the form meant for people, with the platform's own modifier names; an empty
// sequence yields an empty string and so a blank key cap.
QString keys(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = Fonts::systemFont(13, weight);
    // The size passed here is a starting value only. setPixelSize() replaces it, which keeps the
    // text in step with the pixel-sized layout whatever the desktop's font DPI.
    font.setPixelSize(pixelSize);
    return font;
}

// The key text on its faint rounded plate.
class KeyCap : public QLabel {
public:
    KeyCap(const QString& text, QWidget* parent)
        : QLabel(text, parent)
    {
        QFont font = Fonts::fontForId(QStringLiteral("__system_rounded__"), 12);
        font.setPixelSize(12);
        setFont(font);
        setForegroundRole(QPalette::PlaceholderText);
        // The plate fills the whole widget while the label draws its text inside these margins, so
        // they are the plate's padding: 6 pixels at the sides, 2 above and below.
        setContentsMargins(6, 2, 6, 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor plate = palette().color(QPalette::WindowText);
        plate.setAlphaF(0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, plate);
        // The plate has to be painted before the text, and this painter has to end before QLabel
        // opens its own, since a widget takes one active painter at a time.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// A one-pixel separator line in the text colour, faint in both appearances.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15f);
        painter.fillRect(rect(), line);
    }
};

QWidget* sectionWidget(const KeyboardShortcutsView::Section& section, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(section.title, box);
    title->setFont(uiFont(11, QFont::DemiBold));
    title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    // Created without a parent: addLayout() below hands it to the box's layout, as it does for
    // each row's line. The labels are children of the box from the start.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(2);
    for (const auto& row : section.rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 2, 0, 2);
        auto* action = new QLabel(row.action, box);
        action->setFont(uiFont(13));
        line->addWidget(action, 0, Qt::AlignVCenter);
        // The stretch takes the spare width and so pushes the key cap to the right edge.
        line->addStretch();
        line->addWidget(new KeyCap(row.keys, box), 0, Qt::AlignVCenter);
        rows->addLayout(line);
    }
    layout->addLayout(rows);
    return box;
}

} // namespace

// Builds a new table on each call. "Menu Bar", "Space" and "Esc" are literal texts with no
// AppShortcuts entry behind them, so they must be edited by hand when the behaviour they describe
// changes.
QList<KeyboardShortcutsView::Section> KeyboardShortcutsView::sections()
{
    using namespace AppShortcuts;
    return {
        { QStringLiteral("General"),
            { { QStringLiteral("New Recording"), keys(newRecording()) },
                { QStringLiteral("Open Session"), keys(openSession()) },
                { QStringLiteral("Check for Updates"), QStringLiteral("Menu Bar") },
                { QStringLiteral("Quit"), keys(quit()) } } },
        { QStringLiteral("Playback"), { { QStringLiteral("Play / Pause"), QStringLiteral("Space") } } },
        { QStringLiteral("Timeline"),
            { { QStringLiteral("Zoom In"), keys(zoomIn()) }, { QStringLiteral("Zoom Out"), keys(zoomOut()) },
                { QStringLiteral("Fit All"), keys(fitAll()) }, { QStringLiteral("Undo"), keys(undo()) },
                { QStringLiteral("Redo"), keys(redo()) } } },
        { QStringLiteral("Editing"),
            { { QStringLiteral("Toggle Trim Mode"), keys(toggleTrimMode()) },
                { QStringLiteral("Confirm Trim"), keys(confirmTrim()) },
                { QStringLiteral("Exit Trim Mode"), QStringLiteral("Esc") },
                { QStringLiteral("Delete Selection"), keys(deleteSelection()) } } },
        { QStringLiteral("Export"),
            { { QStringLiteral("Export"), keys(exportVideo()) }, { QStringLiteral("Share"), keys(share()) } } },
        { QStringLiteral("View"),
            { { QStringLiteral("My Videos"), keys(myVideos()) },
                { QStringLiteral("Toggle FPS Preview"), keys(showFPSPreview()) } } },
    };
}

// `dismiss` must hold a callable: it is called without a check, and an empty std::function throws
// when called.
KeyboardShortcutsView::KeyboardShortcutsView(std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_dismiss(std::move(dismiss))
{
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding);
    auto* title = new QLabel(QStringLiteral("Keyboard Shortcuts"), this);
    title->setFont(uiFont(13, QFont::Bold));
    header->addWidget(title);
    header->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] { m_dismiss(); });
    header->addWidget(m_done);
    layout->addLayout(header);

    layout->addWidget(new Divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which the stretch in each row needs to line up the
    // key caps. Its height may still exceed the viewport, and then it scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(m_scroll);
    auto* sectionsLayout = new QVBoxLayout(body);
    sectionsLayout->setContentsMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding);
    sectionsLayout->setSpacing(20);
    for (const Section& section : sections())
        sectionsLayout->addWidget(sectionWidget(section, body));
    // Takes the spare height when the sections are shorter than the viewport, so they stay at the
    // top instead of spreading out.
    sectionsLayout->addStretch();
    // The body gets its layout before it is handed over, as QScrollArea requires; from here the
    // scroll area owns it.
    m_scroll->setWidget(body);
    layout->addWidget(m_scroll, 1);

    // Escape answers like "Done", wherever the sheet is presented.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works while the focus is on the sheet or one of its children, so Escape elsewhere in the
    // same window is left alone.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_dismiss(); });
}
