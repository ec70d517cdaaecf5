// Renders the inspector's controls, the icon sidebar (plain and dimmed), the
// panel frame (a tab page and an item editor's header) and every selected-item
// editor to PNG files in the light and dark appearance, for review. Not a test: run it by hand.
//   QT_QPA_PLATFORM=offscreen build/tests/Inspector/inspector_gallery /tmp/inspector
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

#include "Inspector/ColorPalette.h"
#include "Inspector/ColorWell.h"
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/FlowLayout.h"
#include "Inspector/FontPicker.h"
#include "Inspector/InspectorContent.h"
#include "Inspector/InspectorIconSidebar.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/ItemFixtures.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/SubtitleStylingControls.h"
#include "Inspector/SubtitleTextEditor.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"
#include "Support/ScreenshotBackdrop.h"

namespace {

// A column of the panel's width on the panel's material, as the controls sit
// in the inspector.
class Column : public QWidget {
public:
    // The width is fixed and the height left open, so grabbed() can size the column to its
    // content. The 12-pixel margins take 24 off the width: a 300-pixel column leaves 276 for its
    // controls.
    explicit Column(int width = InspectorPanel::kDefaultWidth)
    {
        setFixedWidth(width);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(12, 12, 12, 12);
        m_layout->setSpacing(14);
    }
    // Takes a widget made without a parent. Adding it to the layout makes the column its parent,
    // so it is deleted with the column. The pointer comes back with its own type, so a caller can
    // go on to add rows to a section.
    template <typename W> W* add(W* widget)
    {
        m_layout->addWidget(widget);
        return widget;
    }

protected:
    // A plain QWidget would show the default window background here, and translucent parts of the
    // controls would blend with the wrong colour.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), InspectorStyle::panelMaterial(this));
    }

private:
    QVBoxLayout* m_layout;
};

// Shows the widget at its size (taller where its width asks for it), with no
// control focused, and grabs it.
QPixmap grabbed(QWidget* widget)
{
    // WA_Resized is set once a caller has given the widget a size with resize(). It has to be read
    // before adjustSize(), which goes through resize() and sets it too. Widgets sized by their
    // caller keep that size.
    const bool sized = widget->testAttribute(Qt::WA_Resized);
    widget->show();
    if (!sized)
        widget->adjustSize();
    // adjustSize() holds a window to two thirds of the screen, which a long column can exceed.
    // Setting the height for the final width directly keeps the lower rows in the picture.
    if (!sized && widget->hasHeightForWidth())
        widget->resize(widget->width(), widget->heightForWidth(widget->width()));
    // The first pass delivers the show, layout and activation events. Activation may focus a
    // control, so focus is looked up and cleared after it, and the second pass handles the repaint
    // that follows.
    QCoreApplication::processEvents();
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    QCoreApplication::processEvents();
    // The pixmap is in device pixels and carries the screen's pixel ratio, which saveOnBackdrop()
    // divides out again.
    const QPixmap pixmap = widget->grab();
    widget->hide();
    return pixmap;
}

void save(QWidget* widget, const QString& path)
{
    // QPixmap picks the file format from the extension, which is the .png that render() puts at
    // the end of the path.
    grabbed(widget).save(path);
}

// Used for the sidebars, which are drawn over a picture instead of the column's plain material.
void saveOnBackdrop(QWidget* widget, const QString& path, bool dark)
{
    // The local variable hides the function of the same name, hence the leading colons.
    const QPixmap grabbed = ::grabbed(widget);
    const int margin = 24;
    // Works in logical pixels. A grab of 100 by 800 device pixels at ratio 2 is 50 by 400, and the
    // margin on both sides makes the backdrop 98 by 448.
    QImage out = screenshotBackdrop(grabbed.size() / grabbed.devicePixelRatio() + QSize(2 * margin, 2 * margin), dark);
    QPainter p(&out);
    p.drawPixmap(margin, margin, grabbed);
    // The painter has to let go of the image before it is written out.
    p.end();
    out.save(path);
}

// Declared ahead because render() calls it, while its body needs savePanel(), which is defined
// further down.
void renderItemEditors(const std::function<QString(const char*)>& path);

// Draws the complete set of pictures for one appearance. Each group of controls has its own block,
// so its widgets are destroyed before the next group is built.
void render(const QString& folder, bool dark)
{
    // Comes before any widget is made, so colours or fonts read in a constructor already belong to
    // this appearance.
    Theme::apply(dark ? Appearance::dark : Appearance::light);
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    // Joins folder, name and suffix: "controls" in /tmp/inspector becomes
    // /tmp/inspector/controls-dark.png for the dark run. It captures by reference, so it must not
    // be kept after render() returns.
    auto path = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name) + suffix; };

    // Sliders, pickers, switch and colour well in one section.
    static double padding = 12.345;
    // Static variables are initialised once, so the light and the dark run bind to the same
    // variables and the second run starts from whatever values the first left.
    static double volume = 0.8;
    static int fill = 1;
    static QColor solid(64, 120, 220);
    {
        Column column;
        auto* section = column.add(new InspectorSection(QStringLiteral("Canvas")));
        section->addRow(new LabeledSlider({ QStringLiteral("Padding"), Binding<double>::over(padding), 0, 40,
            QStringLiteral("%"), QString(), 1, {}, {} }));
        // This row and the next bind the same variable. They differ in the text that follows the
        // range, a fixed "-4 dB" here and "%" below, and in the symbol name given to the second.
        section->addRow(new LabeledSlider({ QStringLiteral("Volume"), Binding<double>::over(volume), 0, 1,
            QStringLiteral("-4 dB"), QString(), 0, {}, {} }));
        section->addRow(new LabeledSlider({ QStringLiteral("Click volume"), Binding<double>::over(volume), 0, 1,
            QStringLiteral("%"), QStringLiteral("speaker.wave.2"), 0, {}, {} }));
        // The function supplies the readout text: 1.75 is formatted as "1.75x".
        section->addRow(new CommitOnReleaseSlider(
            { QStringLiteral("Scale"), 1.75, [](double v, bool) { return QString::asprintf("%.2fx", v); }, 1, 3, {} }));
        // The picker matches by value, not by position in the list. The bound variable holds 1,
        // which is the value paired with "Color".
        section->addRow(new LabeledPicker({ QStringLiteral("Background"), Binding<int>::over(fill),
            { { QStringLiteral("None"), 0 }, { QStringLiteral("Color"), 1 }, { QStringLiteral("Gradient"), 2 },
                { QStringLiteral("Image"), 3 } } }));
        // Passing no selection shows the segments with none of them chosen.
        section->addRow(new SegmentedPicker({ { { QStringLiteral("Left"), 0, QStringLiteral("text.alignleft") },
                                                  { QStringLiteral("Center"), 1, QStringLiteral("text.aligncenter") },
                                                  { QStringLiteral("Right"), 2, QStringLiteral("text.alignright") } },
            std::nullopt, {} }));
        // One switch on and one off, so both states appear in the picture.
        section->addRow(new InspectorToggle({ QStringLiteral("Show cursor"), true, {} }));
        section->addRow(new InspectorToggle({ QStringLiteral("Highlight words"), false, {} }));
        section->addRow(new ColorWell({ QStringLiteral("Color"), Binding<QColor>::over(solid), {} }));
        section->addRow(new FontPicker({ QStringLiteral("Font"), QStringLiteral("AvenirNext-Medium"), {} }));
        save(&column, path("controls"));
    }

    // Palettes: marks, the none and blur swatches, a transparent preset.
    {
        Column column;
        auto* section = column.add(new InspectorSection(QStringLiteral("Palettes")));
        ColorPalette::Inputs text;
        text.label = QStringLiteral("Text");
        text.presets = SubtitleStylingControls::textColorPresets();
        // The selection is copied from the preset list so that it equals one of the swatches. The
        // list needs at least three entries here, and the fill presets at least four below.
        text.selected = text.presets[2];
        section->addRow(new ColorPalette(text));
        ColorPalette::Inputs fillPalette;
        fillPalette.label = QStringLiteral("Fill");
        fillPalette.presets = SubtitleStylingControls::fillColorPresets();
        fillPalette.selected = fillPalette.presets[3];
        // Replaces the palette's own colour for a preset whose alpha is zero or less with plain
        // transparent. Other presets still go through presetColor().
        fillPalette.colorView = [](const AnnotationColor& c) {
            return c.alpha <= 0 ? QColor(Qt::transparent) : ColorPalette::presetColor(c);
        };
        section->addRow(new ColorPalette(fillPalette));
        ColorPalette::Inputs special;
        special.label = QStringLiteral("Fill");
        special.presets = { { 1, 0.2, 0.2, 1 }, { 0.2, 0.5, 1, 1 }, { 1, 1, 1, 1 } };
        special.showNone = true;
        special.showBlur = true;
        special.isBlurSelected = true;
        section->addRow(new ColorPalette(special));
        // The same inputs serve the second palette. The blur flag is cleared before the none flag
        // is set, so the two pictures mark one special swatch each.
        special.isBlurSelected = false;
        special.isNoneSelected = true;
        section->addRow(new ColorPalette(special));
        save(&column, path("palettes"));
    }

    // The font menu as it opens.
    {
        FontPicker picker({ QStringLiteral("Font"), QStringLiteral("Georgia"), {} });
        // The menu is built without a parent, so the unique_ptr is its sole owner. It is declared
        // after the picker and therefore destroyed before it.
        std::unique_ptr<QMenu> menu(picker.buildMenu(nullptr));
        // The menu is shown like an ordinary widget, not with exec(), which would wait for a user
        // to close it.
        save(menu.get(), path("font-menu"));
    }

    // Subtitle text editor and the styling rows.
    {
        Column column;
        auto* section = column.add(new InspectorSection(QStringLiteral("Subtitle")));
        section->addRow(new SubtitleTextEditor({ QStringLiteral("Every recording starts with a plan. This one wraps "
                                                                "onto a second line."),
            {}, {} }));
        // A second editor without text shows the empty state next to the filled one.
        section->addRow(new SubtitleTextEditor({ QString(), {}, {} }));
        auto* styling = column.add(new InspectorSection(QStringLiteral("Subtitles")));
        SubtitleStylingControls::Inputs inputs;
        // A fractional size exercises the readout. The size slider's test expects the fraction to
        // be dropped, so a value between 47 and 48 reads "47pt".
        inputs.fontSize = 47.6;
        inputs.fontFamily = QStringLiteral("__system_rounded__");
        inputs.textColor = SubtitleStylingControls::textColorPresets()[0];
        inputs.backgroundColor = SubtitleStylingControls::fillColorPresets()[0];
        // Both flags are needed to get all the rows: without word timings the highlight switch is
        // hidden, and with the switch off its palette is hidden.
        inputs.hasWordTimings = true;
        inputs.highlightEnabled = true;
        inputs.highlightColor = SubtitleStylingControls::textColorPresets()[2];
        styling->addRow(new SubtitleStylingControls(inputs));
        save(&column, path("subtitles"));
    }

    // Easing curves: a preset marked, and an overshooting curve with none.
    {
        Column column;
        column.add(new EasingCurvePickerSection({ QStringLiteral("Fade In"), { 0.42, 0, 0.58, 1 }, {} }));
        column.add(new EasingCurvePickerSection({ QStringLiteral("Out Curve"), easingCurve(EasingPreset::back), {} }));
        save(&column, path("easing"));
    }

    // Flow layout: chips wrapping at the column's width.
    {
        Column column;
        auto* section = column.add(new InspectorSection(QStringLiteral("Flow")));
        auto* host = new QWidget;
        auto* flow = new FlowLayout(4, host);
        for (const char* word : { "Arrow", "Rectangle", "Text", "Highlight", "Blur", "Spotlight", "Counter", "Line" }) {
            // Each chip is a picker with a single option of value 0 that is also the selected
            // value, so it is drawn as chosen.
            auto* chip = new SegmentedPicker({ { { QString::fromLatin1(word), 0 } }, 0, {} });
            // Fixing the chip at its hinted width keeps it from being stretched, so the words have
            // different widths and the line breaks can be judged.
            chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            chip->setFixedWidth(chip->sizeHint().width());
            flow->addWidget(chip);
        }
        section->addRow(host);
        save(&column, path("flow"));
    }

    // The sidebar, plain and dimmed, over a backdrop standing in for the preview.
    {
        static InspectorTab tab = InspectorTab::cursor;
        // Both sidebars bind the same tab, so the dimming flag is the one difference between the
        // two pictures.
        InspectorIconSidebar plain({ Binding<InspectorTab>::over(tab), false, {} });
        saveOnBackdrop(&plain, path("sidebar"), dark);
        InspectorIconSidebar dimmed({ Binding<InspectorTab>::over(tab), true, {} });
        saveOnBackdrop(&dimmed, path("sidebar-dimmed"), dark);
    }

    // The panel: a tab page, and an item editor's header.
    {
        // A separate variable from the sidebar's tab above, which lives in its own block.
        static InspectorTab tab = InspectorTab::screen;
        InspectorPanelInputs inputs;
        inputs.activeTab = Binding<InspectorTab>::over(tab);
        InspectorPanel page(inputs);
        // The explicit height marks the widget as sized, so grabbed() leaves it at 260 instead of
        // fitting it to the content.
        page.resize(InspectorPanel::kDefaultWidth, 260);
        save(&page, path("panel-page"));
        // The random ids match nothing in these inputs, which hold no keyframes. That is enough
        // here, where the header is what the picture is for.
        inputs.selection = TimelineSelection::volumeSegment(TrackID::systemAudio, Uuid::random(), Uuid::random());
        InspectorPanel item(inputs);
        item.resize(InspectorPanel::kDefaultWidth, 160);
        save(&item, path("panel-item"));
    }

    renderItemEditors(path);
}

// The panel showing the editor of `selection` over `model` (or, without a
// selection, the page of `page`), as tall as its content.
void savePanel(InspectorPanelInputs model, std::optional<TimelineSelection> selection, const QString& path,
    InspectorTab page = InspectorTab::screen)
{
    // The variable outlives the call, but an initialiser would run just once, so the requested
    // page is assigned separately each time.
    static InspectorTab tab;
    tab = page;
    model.activeTab = Binding<InspectorTab>::over(tab);
    // The model was passed by value, so setting the tab and selection here leaves the caller's
    // copy as it was.
    model.selection = selection;
    InspectorPanel panel(model);
    // A generous height for the first layout, so the content can take its natural height before it
    // is measured. The processEvents() call below has to run before the geometry is read.
    panel.resize(InspectorPanel::kDefaultWidth, 2000);
    panel.show();
    QCoreApplication::processEvents();
    // The content laid out at its width, and the document's bottom margin.
    const QWidget* content = panel.content();
    // QRect's bottom() is the last row inside the rectangle, hence the 1. With the scroll area at
    // 50 and a content bottom of 399, the height is 50 + 399 + 1 + 12 = 462.
    const int height = panel.scrollArea()->y() + content->geometry().bottom() + 1 + 12;
    panel.hide();
    panel.resize(InspectorPanel::kDefaultWidth, height);
    save(&panel, path);
}

// One model is changed step by step and savePanel() gets a copy for each picture, so lists filled
// earlier stay in place. The ids a and b are reused for every kind of item; the kind in the
// selection tells which list is meant.
void renderItemEditors(const std::function<QString(const char*)>& path)
{
    using namespace ItemFixtures;
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    InspectorPanelInputs model;
    model.zoomRanges = { zoomRange(a, 2.0, 4.5, 1.8), zoomRange(b, 6.0, 9.0, 2.0) };
    model.zoomRanges[0].fadeInCurve = easingCurve(EasingPreset::easeInOut);
    savePanel(model, TimelineSelection::zoomRange(a), path("editor-zoom-range"));
    // Changed after the first picture is saved: the same range now has a target and is disabled,
    // so one picture covers both.
    model.zoomRanges[0].targetOffset = Point { 0.3, 0.6 };
    model.zoomRanges[0].enabled = false;
    savePanel(model, TimelineSelection::zoomRange(a), path("editor-zoom-range-target"));

    model.speedRanges = { speedRange(a, 10.0, 12.5, 1.5) };
    savePanel(model, TimelineSelection::speedRange(a), path("editor-speed-range"));
    model.speedRanges = { speedRange(a, 10.0, 12.5, 2.0) };
    savePanel(model, TimelineSelection::speedRange(a), path("editor-speed-range-2x"));

    // The pages with preset and tool chips, one chip of each row chosen.
    {
        // Starts from fresh inputs, so the target and the disabled range set above do not reach
        // the pages. Both ranges have 2.0 here, not 1.8 and 2.0.
        InspectorPanelInputs pages;
        pages.zoomRanges = { zoomRange(a, 2.0, 4.5, 2.0), zoomRange(b, 6.0, 9.0, 2.0) };
        savePanel(pages, std::nullopt, path("page-zoom"), InspectorTab::zoom);
        static double speed = 1.5;
        static bool pitch = true;
        pages.playbackSpeed = Binding<double>::over(speed);
        pages.preservePitch = Binding<bool>::over(pitch);
        savePanel(pages, std::nullopt, path("page-speed"), InspectorTab::speed);
        static std::optional<AnnotationTool> tool = AnnotationTool::rectangle;
        pages.activeAnnotationTool = Binding<std::optional<AnnotationTool>>::over(tool);
        savePanel(pages, std::nullopt, path("page-draw"), InspectorTab::draw);
    }

    // The two keyframes serve two pictures: the first one selected alone, then the segment between
    // both.
    model.cameraPiPKeyframes = { cameraKeyframe(a, 75.46, 0.82, 0.18), cameraKeyframe(b, 80.0, 0.5, 0.5) };
    model.cameraPiPKeyframes[0].outCurve = easingCurve(EasingPreset::backOut);
    savePanel(model, TimelineSelection::cameraPiPKeyframe(a), path("editor-camera-keyframe"));
    savePanel(model, TimelineSelection::cameraPiPSegment(a, b), path("editor-camera-segment"));

    // Keyframes are stored by track, so the selections below must name the same track as this key.
    model.volumeKeyframesPerTrack[TrackID::mic] = { volumeKeyframe(a, 12.3, 0.5f), volumeKeyframe(b, 14.0, 1.5f) };
    savePanel(model, TimelineSelection::volumeKeyframe(TrackID::mic, a), path("editor-volume-keyframe"));
    savePanel(model, TimelineSelection::volumeSegment(TrackID::mic, a, b), path("editor-volume-segment"));

    TimelineAnnotation arrow = annotation(a, AnnotationShape::arrow({ 0.1, 0.1 }, { 0.4, 0.4 }), 3.0, 7.5);
    // The annotations share the id a, so each one replaces the list. Appending would leave several
    // entries that the selection could mean.
    model.annotations = { arrow };
    savePanel(model, TimelineSelection::annotation(a), path("editor-annotation-arrow"));
    TimelineAnnotation rectangle = annotation(a, AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.3, 0.2 }), 1.0, 2.0);
    rectangle.color = { 0.2, 0.5, 1.0, 1.0 };
    rectangle.backgroundColor = AnnotationColor { 1.0, 0.85, 0.0, 1.0 };
    rectangle.textCornerRadius = 8;
    model.annotations = { rectangle };
    savePanel(model, TimelineSelection::annotation(a), path("editor-annotation-rectangle"));
    TimelineAnnotation text = annotation(a, AnnotationShape::text({ 0.1, 0.1 }, { 0.3, 0.2 }), 0.0, 12.25);
    text.text = "Click Export when\nthe preview looks right";
    // The colour is fully transparent while the blur fill is on, and the line break in the text
    // gives the editor two lines to show.
    text.color = { 0, 0, 0, 0 };
    text.blurFill = true;
    text.fontFamily = "__system_rounded__";
    text.textAlignment = AnnotationTextAlignment::left;
    text.verticalAlignment = AnnotationVerticalAlignment::top;
    text.textCornerRadius = 12;
    model.annotations = { text };
    savePanel(model, TimelineSelection::annotation(a), path("editor-annotation-text"));

    model.subtitles = { subtitle(a, 2.0, 4.5, "Every recording starts with a plan.") };
    savePanel(model, TimelineSelection::subtitle(a), path("editor-subtitle"));
    // The speed range from above is still in the model, so this new id is looked up in a list that
    // has an entry and fails to match it.
    savePanel(model, TimelineSelection::speedRange(Uuid::random()), path("editor-not-found"));
}

} // namespace

// Returns 2 when no folder is given and 0 after both appearances have been drawn.
int main(int argc, char** argv)
{
    // Has to exist before any widget, pixmap or font is used. It also removes the options Qt
    // knows, such as -platform, from argc and argv, so the folder is the first argument left.
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: inspector_gallery <folder>");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Saving a pixmap does not create folders, so missing ones are made first, parents included.
    QDir().mkpath(folder);
    // Done before the first widget, so that text is measured and drawn with the bundled fonts from
    // the start.
    Fonts::registerBundledFonts();
    render(folder, false);
    render(folder, true);
    return 0;
}
