/*
 * Joins the curve canvas and the preset tiles into one section with a single outlet, onSelect. A
 * drag released on the canvas and a click on a tile both end in that callback, and neither changes
 * the section's own inputs. The owner answers through setInputs, which passes the curve to the
 * canvas and marks the matching tiles.
 */
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Inspector/EasingCurveEditorCanvas.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/EasingCurveThumbnail.h"
#include "Inspector/InspectorStyle.h"

namespace {

// A preset tile: the thumbnail over the preset's name in 7 points, the accent
// at 20 % behind and an accent border when marked.
class PresetTile : public QAbstractButton {
public:
    // The thumbnail is a child that lets mouse events through, so a click on the picture still
    // reaches the tile.
    PresetTile(EasingPreset preset, QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setText(InspectorStyle::text(displayName(preset)));
        setToolTip(text());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_thumbnail = new EasingCurveThumbnail(easingCurve(preset), this);
    }
    // From top to bottom: margin 3, thumbnail 22, gap 1, name 9, margin 3, together 38. The
    // thumbnail's position and the text rectangle below use the same numbers and must change with
    // them.
    QSize sizeHint() const override { return { 28, 3 + 22 + 1 + 9 + 3 }; }
    QSize minimumSizeHint() const override { return { 22, sizeHint().height() }; }

protected:
    // Left empty so that a click does not toggle the tile; the mark changes only through
    // setChecked in the section's setInputs.
    void nextCheckState() override { }
    // Centres the thumbnail across the tile: at width 28 it starts at (28 - 22) / 2 = 3.
    void resizeEvent(QResizeEvent*) override { m_thumbnail->move((width() - 22) / 2, 3); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-unit inset puts the middle of the 1-wide border on pixel centres and keeps the
        // stroke inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(r, 4, 4);
        const QColor accent = InspectorStyle::accent(this);
        if (isChecked()) {
            QColor fill = accent;
            fill.setAlphaF(0.2);
            painter.fillPath(path, fill);
            painter.setPen(QPen(accent, 1));
            painter.drawPath(path);
        } else if (isDown()) {
            painter.fillPath(path, QColor(128, 128, 128, 40));
        }
        if (hasFocus()) {
            painter.setPen(InspectorStyle::focusPen(this));
            painter.drawPath(path);
        }
        // 7 points, shrinking to 60 % before the name is cut.
        const QRectF textRect(1, 3 + 22 + 1, width() - 2, 9);
        QFont font = InspectorStyle::font(7);
        // The limit is 7 x 0.6 = 4.2, so sizes 7, 6 and 5 are tried and the first that fits is
        // kept. If none fits, the font stays at 5 and the name is elided when drawn.
        for (int pixels = 7; pixels > 7 * 0.6; --pixels) {
            font.setPixelSize(pixels);
            if (QFontMetricsF(font).horizontalAdvance(text()) <= textRect.width())
                break;
        }
        painter.setFont(font);
        painter.setPen(InspectorStyle::label(this, 1));
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
            QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textRect.width())));
    }

private:
    EasingCurveThumbnail* m_thumbnail;
};

} // namespace

// The base class is initialised before m_inputs, so the title is read before the inputs are moved
// from.
EasingCurvePickerSection::EasingCurvePickerSection(Inputs inputs, QWidget* parent)
    : InspectorSection(inputs.title, parent)
    , m_inputs(std::move(inputs))
{
    // Created without a callback; the setInputs call at the end of the constructor connects it.
    m_canvas = new EasingCurveEditorCanvas({ m_inputs.currentCurve, {} }, this);
    addRow(m_canvas);
    auto* tiles = new QWidget(this);
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (size_t i = 0; i < kPresets.size(); ++i) {
        auto* tile = new PresetTile(kPresets[i], tiles);
        // The curve is captured by value for each tile, while onSelect is looked up at click time,
        // so a callback replaced later is used without reconnecting.
        const EasingCurve curve = easingCurve(kPresets[i]);
        connect(tile, &QAbstractButton::clicked, this, [this, curve] {
            if (m_inputs.onSelect) {
                // Copied because the owner may call setInputs from inside the callback and so
                // replace the stored one.
                const auto onSelect = m_inputs.onSelect;
                onSelect(curve);
            }
        });
        row->addWidget(tile, 1);
        m_tiles[i] = tile;
    }
    addRow(tiles);
    // Must come after the loop, since it sets the checked state of tiles that have to exist by
    // then. The argument is a copy, so moving it back into m_inputs is harmless.
    setInputs(m_inputs);
}

void EasingCurvePickerSection::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // The canvas gets a forwarder instead of the owner's callback, so it too looks up the current
    // onSelect when a drag ends.
    m_canvas->setInputs({ m_inputs.currentCurve, [this](const EasingCurve& curve) {
                             if (m_inputs.onSelect) {
                                 const auto onSelect = m_inputs.onSelect;
                                 onSelect(curve);
                             }
                         } });
    for (size_t i = 0; i < kPresets.size(); ++i)
        m_tiles[i]->setChecked(easingCurve(kPresets[i]) == m_inputs.currentCurve);
}

QList<int> EasingCurvePickerSection::markedTiles() const
{
    // Reads the marks back from the tiles in ascending order; the list is empty when the current
    // curve matches no preset.
    QList<int> marked;
    for (size_t i = 0; i < kPresets.size(); ++i)
        if (m_tiles[i]->isChecked())
            marked.append(int(i));
    return marked;
}
