/*
 * Pairs a caption with a painted switch whose state belongs to the caller. A click does not flip
 * the switch; it calls onToggle with the opposite of the last isOn, and the knob moves when
 * setInputs() brings the new value back. A caller that ignores the request therefore leaves the
 * switch as it was.
 */
#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"

namespace {
// The small control size: a 26 x 15 track with a round knob.
class Toggle : public QAbstractButton {
public:
    explicit Toggle(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return { 30, 19 }; }

protected:
    // QAbstractButton would flip the checked state here before emitting clicked; doing nothing
    // leaves setChecked() in setInputs() as the one way to change it.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = InspectorStyle::isDark(this);
        const QRectF track(2, 2, 26, 15);
        QPainterPath path;
        path.addRoundedRect(track, 7.5, 7.5);
        painter.fillPath(path,
            isChecked() ? InspectorStyle::accent(this) : (dark ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 38)));
        // The 13-wide knob keeps 1 pixel from the track's ends: off it spans 3 to 16 in a track
        // starting at 2, on it spans 14 to 27 in one ending at 28.
        const double knobX = isChecked() ? track.right() - 14 : track.left() + 1;
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.setBrush(isDown() ? QColor(230, 230, 230) : QColor(255, 255, 255));
        painter.drawEllipse(QRectF(knobX, track.top() + 1, 13, 13));
        if (hasFocus()) {
            painter.setPen(InspectorStyle::focusPen(this, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 8.5, 8.5);
        }
    }
};
} // namespace

InspectorToggle::InspectorToggle(Inputs inputs, QWidget* parent)
    : QWidget(parent)
{
    m_toggle = new Toggle(this);
    m_title = InspectorText::captionRow(this, m_toggle, 1);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onToggle) {
            // The handler may well call setInputs(), which replaces m_inputs and with it the
            // stored function, so a local copy is what runs.
            const auto onToggle = m_inputs.onToggle;
            onToggle(!m_inputs.isOn);
        }
    });
    setInputs(std::move(inputs));
}

void InspectorToggle::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_title->setText(m_inputs.title);
    m_title->setVisible(!m_inputs.title.isEmpty());
    // Emits no clicked signal, so passing a state in cannot call onToggle.
    m_toggle->setChecked(m_inputs.isOn);
    m_toggle->setAccessibleName(m_inputs.title);
}
