/*
 * Shows the annotation tools as chips of which at most one is selected, as the active tool lives
 * in a single optional. A click writes that optional and schedules an update; update() then reads
 * it back and sets the chips and the hint, so a click never changes a chip directly.
 */
#include "Inspector/DrawPage.h"
#include "Inspector/FlowLayout.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/PresetChip.h"

namespace {
struct Tool {
    const char* title;
    const char* symbol;
    AnnotationTool tool;
};
// The position here is also the index into m_buttons, so the order must match toolButton() and the
// count must match that array's size.
constexpr std::array<Tool, 3> kTools { { { "Arrow", "arrow.up.right", AnnotationTool::arrow },
    { "Rectangle", "rectangle", AnnotationTool::rectangle }, { "Text", "textformat", AnnotationTool::text } } };
} // namespace

AnnotationToolControls::AnnotationToolControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("annotationToolControls"), parent)
{
    auto* row = add(new QWidget);
    auto* flow = new FlowLayout(4, row);
    for (size_t i = 0; i < kTools.size(); ++i) {
        const Tool tool = kTools[i];
        auto* button = new PresetChip(PresetChip::Look::tool, tr(tool.title), QString::fromLatin1(tool.symbol), row);
        flow->addWidget(button);
        m_buttons[i] = button;
        connect(button, &QAbstractButton::clicked, this, [this, button, tool] {
            // The press acts on what the user sees.
            const std::optional<AnnotationTool> next
                = button->isSelected() ? std::nullopt : std::optional<AnnotationTool>(tool.tool);
            InspectorPage::write(inputs().activeAnnotationTool, next);
            scheduleUpdate();
        });
    }
    m_hint = add(new InspectorText(tr("Draw on preview to add annotation"), InspectorStyle::font(10), 2));
}

void AnnotationToolControls::update()
{
    const auto active = inputs().activeAnnotationTool();
    // An empty optional equals no tool, so with nothing armed every chip is deselected.
    for (size_t i = 0; i < kTools.size(); ++i)
        m_buttons[i]->setSelected(active == kTools[i].tool);
    m_hint->setVisible(active.has_value());
}
