/*
 * Builds every row of the editor once, in the constructor, with placeholder values and no actions.
 * Each setInputs() then looks the annotation up by id, refills the controls, stores the button
 * actions and shows or hides rows to suit the shape. User input flows the other way: the controls
 * call the handed actions with the annotation's id, and the editor itself does not change the
 * annotation. The rows are found again by the names they were registered under, so those names tie
 * construction, visibility and visibleRows() together.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Inspector/AnnotationEditor.h"
#include "Inspector/ColorPalette.h"
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/FontPicker.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorSymbol.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditorWidgets.h"

using namespace ItemEditorWidgets;

namespace {
// What the stroke's "None" stores. The stroke colour is not optional, unlike the background
// colour, so its absence is expressed as alpha 0, which setInputs() tests for.
constexpr AnnotationColor kTransparent { 0, 0, 0, 0 };

// The position in this array is the button's index in m_align and must match the order of the
// symbols and help texts in the constructor.
constexpr std::array<AnnotationTextAlignment, 4> kAlignments { AnnotationTextAlignment::left,
    AnnotationTextAlignment::center, AnnotationTextAlignment::right, AnnotationTextAlignment::justified };
constexpr std::array<AnnotationVerticalAlignment, 3> kVerticals { AnnotationVerticalAlignment::top,
    AnnotationVerticalAlignment::middle, AnnotationVerticalAlignment::bottom };

// The order matters: the values index kShapeNames and kShapeSymbols in setInputs().
enum class Shape { arrow, rectangle, text };

// Whatever is neither an arrow nor a rectangle counts as text, so a further kind of shape would
// get the text rows until it is given a case here.
Shape shapeOf(const TimelineAnnotation& annotation)
{
    if (std::holds_alternative<AnnotationShape::Arrow>(annotation.shape.value))
        return Shape::arrow;
    if (std::holds_alternative<AnnotationShape::Rectangle>(annotation.shape.value))
        return Shape::rectangle;
    return Shape::text;
}

// A caption row whose trailing side is a row of buttons 4 points apart.
QWidget* buttonRow(const QString& caption, const std::vector<QWidget*>& buttons, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* trailing = new QWidget(row);
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The buttons arrive as children of the section and move under the widget that lays them out.
    for (QWidget* button : buttons) {
        button->setParent(trailing);
        layout->addWidget(button);
    }
    InspectorText::captionRow(row, trailing)->setText(caption);
    return row;
}

CommitOnReleaseSlider::Inputs pixelSlider(const QString& label, double value, double lower, double upper,
    const QString& suffix, std::function<void(double)> report)
{
    return releaseSlider(label, value, lower, upper, suffix, 0, std::move(report));
}
} // namespace

const std::vector<AnnotationColor>& AnnotationEditor::colorPresets()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<AnnotationColor> presets {
        { 1.0, 0.6, 0.0, 1.0 }, // orange
        { 1.0, 0.2, 0.2, 1.0 }, // red
        { 1.0, 0.85, 0.0, 1.0 }, // yellow
        { 0.2, 0.85, 0.3, 1.0 }, // green
        { 0.2, 0.5, 1.0, 1.0 }, // blue
        { 1.0, 1.0, 1.0, 1.0 }, // white
        { 0.0, 0.0, 0.0, 1.0 }, // black
    };
    return presets;
}

AnnotationEditor::AnnotationEditor(Uuid id, QWidget* parent)
    : ItemEditor(QStringLiteral("annotationEditor"), tr("Annotation not found"), parent)
    , m_id(id)
{
    auto* section = new InspectorSection(tr("Annotation"), body());
    // Registers a row under a fixed, untranslated name. setInputs() compares these names to decide
    // what is shown, so a name changed here must change there too; a name unknown there leaves its
    // row visible. The order of the calls is the order visibleRows() reports.
    auto add = [&](const QString& name, QWidget* row) {
        section->addRow(row);
        m_rows.emplace_back(name, row);
    };

    auto* shape = new QWidget(section);
    auto* shapeLabel = new QWidget(shape);
    auto* shapeLayout = new QHBoxLayout(shapeLabel);
    shapeLayout->setContentsMargins(0, 0, 0, 0);
    shapeLayout->setSpacing(4);
    m_shapeSymbol = new InspectorSymbol(QString(), 10, 1, shapeLabel);
    m_shapeName = new InspectorText(QString(), InspectorStyle::font(10), 1, shapeLabel);
    shapeLayout->addWidget(m_shapeSymbol);
    shapeLayout->addWidget(m_shapeName);
    InspectorText::captionRow(shape, shapeLabel)->setText(tr("Shape"));
    add(QStringLiteral("Shape"), shape);

    auto* duration = new QWidget(section);
    m_duration = valueRow(duration, tr("Duration"));
    add(QStringLiteral("Duration"), duration);

    m_textBox = new AnnotationTextBox({}, section);
    add(QStringLiteral("Text"), m_textBox);

    m_stroke = new ColorPalette({}, section);
    add(QStringLiteral("Stroke"), m_stroke);
    m_fill = new ColorPalette({}, section);
    add(QStringLiteral("Fill"), m_fill);

    // The value and the empty action are placeholders until the first setInputs(); the range is
    // the same as there.
    m_fontSize
        = new CommitOnReleaseSlider(pixelSlider(tr("Font Size"), 24, 24, 360, QStringLiteral("pt"), {}), section);
    add(QStringLiteral("Font Size"), m_fontSize);
    m_font = new FontPicker({ tr("Font"), QString(), {} }, section);
    add(QStringLiteral("Font"), m_font);

    const std::array<const char*, 4> alignSymbols { "text.alignleft", "text.aligncenter", "text.alignright",
        "text.justify" };
    const std::array<QString, 4> alignHelp { tr("Left"), tr("Center"), tr("Right"), tr("Justified") };
    std::vector<QWidget*> alignButtons;
    for (size_t i = 0; i < kAlignments.size(); ++i) {
        m_align[i] = new AlignmentButton(QString::fromLatin1(alignSymbols[i]), alignHelp[i], section);
        // Captured by value, so each button keeps its own alignment after the loop has moved on.
        // The connection is made once and looks up m_onAlign at the click, which lets setInputs()
        // swap the action without reconnecting.
        const AnnotationTextAlignment alignment = kAlignments[i];
        // Every tap reports, also on the current alignment.
        connect(m_align[i], &QAbstractButton::clicked, this, [this, alignment] {
            // Called through a copy: if the action leads back to setInputs(), m_onAlign is
            // assigned while the call is still running, and the running function must outlive
            // that.
            if (const auto onAlign = m_onAlign)
                onAlign(m_id, alignment);
        });
        alignButtons.push_back(m_align[i]);
    }
    add(QStringLiteral("Align"), buttonRow(tr("Align"), alignButtons, section));

    const std::array<const char*, 3> verticalSymbols { "arrow.up.to.line", "arrow.up.and.down", "arrow.down.to.line" };
    const std::array<QString, 3> verticalHelp { tr("Top"), tr("Middle"), tr("Bottom") };
    std::vector<QWidget*> verticalButtons;
    for (size_t i = 0; i < kVerticals.size(); ++i) {
        m_vertical[i] = new AlignmentButton(QString::fromLatin1(verticalSymbols[i]), verticalHelp[i], section);
        const AnnotationVerticalAlignment vertical = kVerticals[i];
        connect(m_vertical[i], &QAbstractButton::clicked, this, [this, vertical] {
            // Copied before the call, as for the horizontal alignment.
            if (const auto onVertical = m_onVertical)
                onVertical(m_id, vertical);
        });
        verticalButtons.push_back(m_vertical[i]);
    }
    add(QStringLiteral("Vertical"), buttonRow(tr("Vertical"), verticalButtons, section));

    m_corners = new CommitOnReleaseSlider(pixelSlider(tr("Corners"), 0, 0, 50, QStringLiteral("px"), {}), section);
    add(QStringLiteral("Corners"), m_corners);
    m_width = new CommitOnReleaseSlider(pixelSlider(tr("Width"), 5, 5, 40, QStringLiteral("px"), {}), section);
    add(QStringLiteral("Width"), m_width);

    m_delete = new BorderedButton(
        tr("Delete Annotation"), QString(), BorderedButton::Role::destructive, BorderedButton::Width::full, section);
    connect(m_delete, &QAbstractButton::clicked, this, &AnnotationEditor::deleteAnnotation);
    add(QStringLiteral("Delete Annotation"), m_delete);
    column()->addWidget(section);
}

// When the annotation is gone, this returns before touching the controls, so they and the stored
// button actions keep their last values behind the "not found" state.
void AnnotationEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    const TimelineAnnotation* annotation = InspectorFormat::firstWithId(in.annotations, m_id);
    setFound(annotation != nullptr);
    if (!annotation)
        return;
    // The closures below capture this copy, so they keep naming this annotation without reaching
    // into the editor.
    const Uuid id = m_id;
    const Shape shape = shapeOf(*annotation);
    const bool isText = shape == Shape::text;
    const bool hasFill = annotation->backgroundColor.has_value() || annotation->blurFill;

    static const char* const kShapeNames[] { "Arrow", "Rectangle", "Text" };
    static const char* const kShapeSymbols[] { "arrow.up.right", "rectangle", "textformat" };
    m_shapeName->setText(tr(kShapeNames[int(shape)]));
    m_shapeSymbol->setName(QString::fromLatin1(kShapeSymbols[int(shape)]));
    m_duration->setText(InspectorFormat::durationText(annotation->start, annotation->end));

    const auto setText = bind(in.onUpdateAnnotationText, id);
    // An annotation without text shows as an empty box. Without an update action the box gets a
    // null function instead of a wrapper that would call nothing.
    m_textBox->setInputs({ QString::fromStdString(annotation->text.value_or(std::string())),
        in.onUpdateAnnotationText
            ? std::function<void(const QString&)>([setText](const QString& text) { setText(text.toStdString()); })
            : nullptr });

    const auto setColor = bind(in.onUpdateAnnotationColor, id);
    ColorPalette::Inputs stroke;
    stroke.label = tr("Stroke");
    stroke.presets = colorPresets();
    stroke.selected = annotation->color;
    stroke.onSelect = [setColor](const AnnotationColor& color) { setColor(color); };
    stroke.showNone = shape != Shape::arrow;
    // Any colour with alpha 0 counts as none, not just kTransparent: { 1, 0, 0, 0 } marks it as
    // well.
    stroke.isNoneSelected = annotation->color.alpha == 0;
    stroke.onSelectNone = [setColor] { setColor(kTransparent); };
    m_stroke->setInputs(std::move(stroke));

    // A swatch sets the blur flag and the colour together: one edit.
    const auto setFill = bind(in.onUpdateAnnotationFill, id);
    ColorPalette::Inputs fill;
    fill.label = tr("Fill");
    fill.presets = colorPresets();
    // Blur takes precedence: if a background colour is stored while the blur flag is set, no
    // swatch is handed as selected and only the blur choice is marked.
    if (!annotation->blurFill)
        fill.selected = annotation->backgroundColor;
    fill.onSelect = [setFill](const AnnotationColor& color) { setFill(false, std::optional<AnnotationColor>(color)); };
    fill.showNone = true;
    fill.isNoneSelected = !annotation->backgroundColor && !annotation->blurFill;
    // "None" clears both parts, the flag and the colour; sending only an empty colour would leave
    // a blur in place.
    fill.onSelectNone = [setFill] { setFill(false, std::optional<AnnotationColor>()); };
    fill.showBlur = true;
    fill.isBlurSelected = annotation->blurFill;
    fill.onSelectBlur = [setFill] { setFill(true, std::optional<AnnotationColor>()); };
    m_fill->setInputs(std::move(fill));

    // Ties a slider's action to this annotation. A missing action stays an empty function, so the
    // slider receives no callback rather than one wrapping nothing.
    auto report = [id](const std::function<void(Uuid, double)>& action) {
        return action ? std::function<void(double)>(bind(action, id)) : std::function<void(double)>();
    };
    m_fontSize->setInputs(pixelSlider(
        tr("Font Size"), annotation->fontSize, 24, 360, QStringLiteral("pt"), report(in.onUpdateAnnotationFontSize)));
    const auto setFont = bind(in.onUpdateAnnotationFontFamily, id);
    m_font->setInputs({ tr("Font"), QString::fromStdString(annotation->fontFamily),
        [setFont](const QString& font) { setFont(font.toStdString()); } });
    // Kept for the click handlers connected in the constructor, which read them at each click.
    m_onAlign = in.onUpdateAnnotationTextAlignment;
    m_onVertical = in.onUpdateAnnotationVerticalAlignment;
    // Marks at most one button, the one whose entry equals the annotation's alignment.
    for (size_t i = 0; i < m_align.size(); ++i)
        m_align[i]->setCurrent(kAlignments[i] == annotation->textAlignment);
    for (size_t i = 0; i < m_vertical.size(); ++i)
        m_vertical[i]->setCurrent(kVerticals[i] == annotation->verticalAlignment);
    m_corners->setInputs(pixelSlider(tr("Corners"), annotation->textCornerRadius, 0, 50, QStringLiteral("px"),
        report(in.onUpdateAnnotationTextCornerRadius)));
    m_width->setInputs(pixelSlider(
        tr("Width"), annotation->strokeWidth, 5, 40, QStringLiteral("px"), report(in.onUpdateAnnotationStrokeWidth)));
    m_onDelete = in.onDeleteAnnotation;

    // Names not tested below, such as "Stroke", stay shown for every shape. A rectangle without a
    // fill hides "Corners"; giving it a colour or a blur brings the row back at the next inputs.
    // Text shows "Corners" regardless of its fill but hides "Width".
    const bool fillRows = shape != Shape::arrow;
    for (const auto& [name, row] : m_rows) {
        bool shown = true;
        if (name == QLatin1String("Text") || name == QLatin1String("Font Size") || name == QLatin1String("Font")
            || name == QLatin1String("Align") || name == QLatin1String("Vertical"))
            shown = isText;
        else if (name == QLatin1String("Fill"))
            shown = fillRows;
        else if (name == QLatin1String("Corners"))
            shown = isText || hasFill;
        else if (name == QLatin1String("Width"))
            shown = !isText;
        row->setVisible(shown);
    }
}

// Takes the action and the id into locals first, because committing the text can run the owner's
// update action, which may hand new inputs or drop this editor. Nothing after the commit reads a
// member.
void AnnotationEditor::deleteAnnotation()
{
    // The text typed so far belongs to this annotation: commit it before it goes.
    const auto onDelete = m_onDelete;
    const Uuid id = m_id;
    m_textBox->commitPending();
    if (onDelete)
        onDelete(id);
}

QStringList AnnotationEditor::visibleRows() const
{
    QStringList names;
    // isHidden() reflects the row's own setting from setInputs(). isVisible() would be false for
    // every row while the editor or a parent of it is not on screen.
    for (const auto& [name, row] : m_rows)
        if (!row->isHidden())
            names.append(name);
    return names;
}

QString AnnotationEditor::shapeText() const
{
    return m_shapeName->text();
}

QString AnnotationEditor::shapeSymbol() const
{
    return m_shapeSymbol->name();
}

QString AnnotationEditor::durationText() const
{
    return m_duration->text();
}
