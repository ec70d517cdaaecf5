/*
 * Base of the inspector's pages: a piece stacks rows in a column, keeps the addresses of the
 * panel's inputs and state, and leaves it to the virtual update() to put the values into the rows.
 * setInputs() refreshes at once, while scheduleUpdate() puts the same refresh off to the event
 * loop. inputs() and state() dereference the stored pointers, so they may be used only after the
 * first setInputs().
 */
#include <QVBoxLayout>

#include "Inspector/InspectorPagePiece.h"
#include "Inspector/InspectorStyle.h"

InspectorPagePiece::InspectorPagePiece(const QString& name, QWidget* parent)
    : InspectorContent(parent)
{
    setObjectName(name);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
}

void InspectorPagePiece::setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state)
{
    // Only addresses are kept, so both objects must outlive the piece's use of them.
    // InspectorPanel passes its own members, which stay in place when new inputs are assigned.
    m_inputs = &inputs;
    m_state = &state;
    update();
}

void InspectorPagePiece::scheduleUpdate()
{
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    // With this as the context object, the queued call is dropped if the piece is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before update(), so a scheduleUpdate() made from inside it queues another
            // turn instead of being lost.
            m_updateScheduled = false;
            if (m_inputs)
                update();
        },
        Qt::QueuedConnection);
}

void InspectorPagePiece::addRow(QWidget* row)
{
    row->setParent(this);
    m_rows->addWidget(row);
}

QString InspectorPage::volumeIcon(float volume)
{
    if (volume == 0.0f)
        return QStringLiteral("speaker.slash.fill");
    if (volume < 0.33f)
        return QStringLiteral("speaker.fill");
    if (volume < 0.66f)
        return QStringLiteral("speaker.wave.1.fill");
    return QStringLiteral("speaker.wave.2.fill");
}

LabeledSlider::Inputs InspectorPage::slider(const QString& label, Binding<double> value, double lower, double upper,
    const QString& suffix, int decimals, std::function<void()> onChanged, std::function<void(bool)> onEditingChanged,
    const QString& icon)
{
    LabeledSlider::Inputs in;
    in.label = label;
    in.value = std::move(value);
    in.lower = lower;
    in.upper = upper;
    in.suffix = suffix;
    in.icon = icon;
    in.decimals = decimals;
    in.onChanged = std::move(onChanged);
    in.onEditingChanged = std::move(onEditingChanged);
    return in;
}

WrappingText::WrappingText(const QString& text, double points, int level, QWidget* parent)
    : QLabel(text, parent)
    , m_level(level)
{
    setFont(InspectorStyle::font(points));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

void WrappingText::paintEvent(QPaintEvent* event)
{
    // The colour follows the appearance at paint time.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, InspectorStyle::label(this, m_level));
    // setPalette() asks for another paint, so setting an unchanged palette here would keep the
    // label repainting.
    if (colours != palette())
        setPalette(colours);
    QLabel::paintEvent(event);
}
