// New inputs (an undo, a redo, another edit) set values and never report:
// no control calls back, so none pushes an undo step or empties the redo
// history. Also the binding adaptors' conversions.
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "Inspector/ColorPalette.h"
#include "Inspector/ColorWell.h"
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/FontPicker.h"
#include "Inspector/InspectorIconSidebar.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/SubtitleStylingControls.h"
#include "Inspector/SubtitleTextEditor.h"
#include "InspectorTestSupport.h"

// Builds each control with callbacks that record into one log, feeds three rounds of new inputs,
// then expects an empty log. The value checks at the end matter too: a control that ignored its
// inputs would also stay silent.
TEST(InputsNeverReportTest, EveryControlTakesNewValuesSilently)
{
    // Declared before the controls, so it outlives them: their callbacks hold a reference to it,
    // even while they are being destroyed.
    EventLog log;
    // The inner lambda takes any arguments and drops them, so one helper fits callbacks of every
    // signature; the log keeps only the name.
    auto note = [&log](const char* what) { return [&log, what](auto&&...) { log.add(what); }; };
    QWidget window;
    window.show();

    double value = 1;
    // Sets the shared value before building the inputs, because the binding's getter reads that
    // variable by reference. The write callback only records, so a stray write shows up in the log
    // and leaves the value alone.
    auto sliderInputs = [&](double v) {
        value = v;
        return LabeledSlider::Inputs { QStringLiteral("Size"), { [&value] { return value; }, note("write") }, 0, 10,
            QString(), QString(), 1, note("changed"), note("editing") };
    };
    LabeledSlider continuous(sliderInputs(1), LabeledSlider::Writes::continuous, &window);
    LabeledSlider draft(sliderInputs(1), LabeledSlider::Writes::atRelease, &window);
    CommitOnReleaseSlider commit({ QStringLiteral("Scale"), 1, {}, 0, 10, note("commit") }, &window);
    int tag = 0;
    LabeledPicker picker({ QStringLiteral("Shape"), { [&tag] { return tag; }, note("pick") },
                             { { QStringLiteral("A"), 0 }, { QStringLiteral("B"), 1 } } },
        &window);
    InspectorToggle toggle({ QStringLiteral("On"), false, note("toggle") }, &window);
    ColorPalette::Inputs paletteInputs;
    paletteInputs.presets = SubtitleStylingControls::textColorPresets();
    paletteInputs.onSelect = note("select");
    ColorPalette palette(paletteInputs, &window);
    FontPicker font({ QStringLiteral("Font"), QString(), note("font") }, &window);
    QColor color(Qt::red);
    ColorWell well({ QStringLiteral("Color"), { [&color] { return color; }, note("color") }, note("well") }, &window);
    SubtitleTextEditor text({ QStringLiteral("a"), note("commitText"), note("preview") }, &window);
    SubtitleStylingControls::Inputs styling;
    styling.onFontSizeChanged = note("size");
    styling.onFontFamilyChanged = note("family");
    styling.onTextColorChanged = note("textColor");
    styling.onHighlightEnabledChanged = note("highlight");
    SubtitleStylingControls styles(styling, &window);
    EasingCurvePickerSection easing({ QStringLiteral("Fade In"), {}, note("curve") }, &window);
    InspectorTab tab = InspectorTab::screen;
    InspectorIconSidebar sidebar({ { [&tab] { return tab; }, note("tab") }, false, note("tabSelected") }, &window);

    // Round values stay within the controls' 0 to 10 range: the sliders get 2.5, 5 and 7.5, the
    // commit slider 2, 4 and 6. The font, easing curve and tab repeat their values after the first
    // round, so unchanged inputs are covered as well.
    for (int round = 1; round <= 3; ++round) {
        continuous.setInputs(sliderInputs(round * 2.5));
        draft.setInputs(sliderInputs(round * 2.5));
        commit.setInputs({ QStringLiteral("Scale"), round * 2.0, {}, 0, 10, note("commit") });
        // Changed behind the picker's back, as an undo would; refresh() then makes it read the
        // binding again. The tag runs 1, 0, 1.
        tag = round % 2;
        picker.refresh();
        toggle.setInputs({ QStringLiteral("On"), round % 2 == 1, note("toggle") });
        // Uses presets 1 to 3, so the list must hold at least four entries.
        paletteInputs.selected = paletteInputs.presets[size_t(round)];
        palette.setInputs(paletteInputs);
        font.setInputs({ QStringLiteral("Font"), QStringLiteral("Georgia"), note("font") });
        color = QColor(10 * round, 20, 30);
        well.refresh();
        text.setInputs({ QStringLiteral("b%1").arg(round), note("commitText"), note("preview") });
        styling.fontSize = 20 + round;
        styling.fontFamily = QStringLiteral("Menlo-Regular");
        styling.hasWordTimings = true;
        styling.highlightEnabled = round % 2 == 1;
        styles.setInputs(styling);
        easing.setInputs({ QStringLiteral("Fade In"), easingCurve(EasingPreset::backOut), note("curve") });
        tab = InspectorTab::zoom;
        sidebar.setInputs({ { [&tab] { return tab; }, note("tab") }, round % 2 == 1, note("tabSelected") });
        // Runs pending events inside the round, so a report that a control queued for later still
        // reaches the log.
        QCoreApplication::processEvents();
    }
    // The streamed front() is evaluated only when the expectation fails, that is when the log has
    // an entry, so an empty log is never read.
    EXPECT_TRUE(log.events.empty()) << log.events.front();
    // Last round: 3 % 2 = 1.
    EXPECT_EQ(picker.picker()->markedIndex(), 1);
    EXPECT_EQ(text.field()->toPlainText(), QStringLiteral("b3"));
    // The last round passed 20 + 3.
    EXPECT_EQ(styles.localFontSize(), 23);
    // The hidden text editor's field left the screen with the model's text: nothing to commit.
    text.hide();
    EXPECT_TRUE(log.events.empty());
}

TEST(InputsNeverReportTest, BindingAdaptors)
{
    // 0.5 is exact in both float and double, so the first read compares equal without a tolerance.
    float level = 0.5f;
    const Binding<double> wide = Bindings::widened(Binding<float>::over(level));
    EXPECT_EQ(wide(), 0.5);
    wide.write(0.1);
    EXPECT_EQ(level, 0.1f); // rounded to the nearest float
    // Reading back gives the float's value widened, which differs slightly from the double 0.1
    // that was written.
    EXPECT_EQ(wide(), double(0.1f));

    enum class Shape { circle, square, portrait };
    Shape shape = Shape::square;
    // The enumerators count from 0, so square reads as 1 and writing 2 selects portrait.
    const Binding<int> index = Bindings::asInt(Binding<Shape>::over(shape));
    EXPECT_EQ(index(), 1);
    index.write(2);
    EXPECT_EQ(shape, Shape::portrait);

    struct Styling {
        double padding = 4;
        double corner = 8;
    } styling;
    int wholeWrites = 0;
    // The getter returns a copy, so a field can change only by writing a whole struct back through
    // the setter, which counts its calls.
    const Binding<Styling> whole { [&styling] { return styling; },
        [&styling, &wholeWrites](const Styling& s) {
            styling = s;
            ++wholeWrites;
        } };
    const Binding<double> padding = Bindings::field(whole, &Styling::padding);
    // Writing 12 turns { 4, 8 } into { 12, 8 }: the other field keeps its value, and the owner
    // sees one write, not one per field.
    padding.write(12);
    EXPECT_EQ(styling.padding, 12);
    EXPECT_EQ(styling.corner, 8);
    EXPECT_EQ(wholeWrites, 1);
}
