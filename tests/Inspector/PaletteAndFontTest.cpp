/*
 * Checks the palette, the font picker and the colour well by building each widget from an inputs
 * struct and watching what it exposes, paints and reports. Palette tests read marks from
 * swatches(), measure pixels in an offscreen render, and click the child widgets found at swatch
 * rectangles. Callbacks append to an event log, so the order and number of reports can be compared
 * exactly. After a click the palette's marks and the picker's text are expected to stay as they
 * were, because the choice belongs to the caller. The two pixel tests switch the shared theme
 * before building a palette and set it to light again at the end.
 */
#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "Inspector/ColorPalette.h"
#include "Inspector/ColorWell.h"
#include "Inspector/FontPicker.h"
#include "InspectorTestSupport.h"
#include "Platform/Ui/Theme.h"

namespace {

const AnnotationColor kWhite { 1, 1, 1, 1 };
const AnnotationColor kRed { 1, 0.2, 0.2, 1 };
const AnnotationColor kBlue { 0.2, 0.5, 1, 1 };

// One flag per swatch in the order of swatches(), which the cases below fix as none (if shown),
// the presets, then blur (if shown).
std::vector<bool> marks(const ColorPalette& palette)
{
    std::vector<bool> result;
    for (const auto& swatch : palette.swatches())
        result.push_back(swatch.marked);
    return result;
}

// Sends the click to the child widget under the swatch's centre, in that child's own coordinates.
// The palette must be sized and shown first, since childAt finds visible children. A failed
// assertion leaves this helper but not the test that called it.
void clickSwatch(ColorPalette& palette, int index)
{
    const QPoint at = palette.swatchRect(index).center().toPoint();
    QWidget* row = palette.childAt(at);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->mapFrom(&palette, at));
}

// A palette on a window background, drawn `scale` times larger than its
// points (the pixels of the swatch at `index` are swatchRect(index) * scale).
struct DrawnPalette {
    static constexpr int kScale = 4;
    // The palette gets host as its parent, so host must be declared, and therefore constructed,
    // before it; host also deletes it.
    explicit DrawnPalette(const ColorPalette::Inputs& inputs)
        : palette(new ColorPalette(inputs, &host))
    {
        // The image starts with undefined pixels, and the tests compare swatches with the
        // background, so the host has to paint one.
        host.setAutoFillBackground(true);
        palette->resize(palette->sizeHint());
        host.resize(palette->size());
        // Sized in pixels, so a host of 100 by 20 points gives 400 by 80. The ratio set next must
        // be in place before render, or the widget would fill just the top left corner.
        image = QImage(host.size() * kScale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(kScale);
        host.render(&image);
    }
    QWidget host;
    ColorPalette* palette;
    QImage image;
};

} // namespace

TEST(ColorPaletteTest, MarksOnlyExactMatchesAndTheFlagsGiven)
{
    struct Case {
        const char* name;
        std::vector<AnnotationColor> presets;
        std::optional<AnnotationColor> selected;
        bool showNone, noneSelected, showBlur, blurSelected;
        std::vector<bool> expected;
    };
    // Off by 1e-7 in alpha: it would round to the same 8-bit colour as kRed, so a comparison after
    // rounding would mark it wrongly.
    const AnnotationColor almostRed { 1, 0.2, 0.2, 0.9999999 };
    // Expected flags follow swatch order. With none shown and selected, presets white and red, and
    // red selected, the result is none true, white false, red true: the special flags and the
    // colour match don't exclude one another.
    const Case cases[] = {
        { "exact match", { kWhite, kRed, kBlue }, kRed, false, false, false, false, { false, true, false } },
        { "differs in one component", { kWhite, kRed, kBlue }, almostRed, false, false, false, false,
            { false, false, false } },
        { "nothing selected", { kWhite, kRed }, std::nullopt, false, false, false, false, { false, false } },
        { "equal presets all marked", { kRed, kWhite, kRed }, kRed, false, false, false, false, { true, false, true } },
        { "none and a colour both marked", { kWhite, kRed }, kRed, true, true, false, false, { true, false, true } },
        { "blur marked", { kWhite }, std::nullopt, true, false, true, true, { false, false, true } },
        { "hidden specials have no swatch", { kWhite }, kWhite, false, true, false, true, { true } },
        { "no presets", {}, kWhite, true, false, true, false, { false, false } },
    };
    for (const Case& c : cases) {
        ColorPalette::Inputs inputs;
        inputs.label = QStringLiteral("Fill");
        inputs.presets = c.presets;
        inputs.selected = c.selected;
        inputs.showNone = c.showNone;
        inputs.isNoneSelected = c.noneSelected;
        inputs.showBlur = c.showBlur;
        inputs.isBlurSelected = c.blurSelected;
        ColorPalette palette(inputs);
        EXPECT_EQ(marks(palette), c.expected) << c.name;
    }
}

// Walking out from a marked swatch's centre to the background, the colour
// must change sharply at least twice (swatch, ring, background): a ring in
// the swatch's own colour merges with it and changes only once.
TEST(ColorPaletteTest, AMarkedWhiteOrBlackSwatchShowsItsRingInBothAppearances)
{
    const AnnotationColor black { 0, 0, 0, 1 };
    constexpr int kScale = DrawnPalette::kScale;
    for (const Appearance appearance : { Appearance::light, Appearance::dark })
        for (const AnnotationColor& colour : { kWhite, black }) {
            // The theme is applied before the palette is built and rendered, so both steps see the
            // appearance under test.
            Theme::apply(appearance);
            ColorPalette::Inputs inputs;
            inputs.presets = { kWhite, black };
            inputs.selected = colour;
            const DrawnPalette drawn(inputs);
            const QImage& image = drawn.image;
            // Neither special swatch is shown here, so preset positions and swatch indices are the
            // same.
            const int index = colour == kWhite ? 0 : 1;
            const QRectF swatch = drawn.palette->swatchRect(index);
            // swatchRect is in points while pixelColor takes pixels, hence the factor of 4.
            const QPointF centre = swatch.center() * kScale;
            const auto lightness
                = [&](double dx) { return image.pixelColor(int(centre.x() + dx), int(centre.y())).lightness(); };
            int level = lightness(0);
            int changes = 0;
            // Goes 1.5 points, or 6 pixels, past the swatch's edge, far enough to cross the ring
            // and reach the background.
            for (double dx = 0; dx <= (swatch.width() / 2 + 1.5) * kScale; dx += 1) {
                const int l = lightness(dx);
                // The reference level moves only when a change is counted, so a soft edge adds up
                // over several pixels. From 255, a pixel at 200 differs by 55 and is passed over;
                // the next at 150 differs by 105 and counts once.
                if (std::abs(l - level) >= 80) {
                    ++changes;
                    level = l;
                }
            }
            EXPECT_GE(changes, 2) << (appearance == Appearance::dark ? "dark " : "light ")
                                  << (index == 0 ? "white" : "black");
        }
    // The theme outlives this test, so later ones would otherwise start in dark.
    Theme::apply(Appearance::light);
}

// A fill of nothing (the subtitle Fill row's clear preset) is drawn as the
// none swatch is, marked or not, in both appearances: a slashed circle rather
// than a gap in the row.
TEST(ColorPaletteTest, AClearPresetLooksLikeTheNoneSwatch)
{
    const AnnotationColor clear { 0, 0, 0, 0 };
    constexpr int kScale = DrawnPalette::kScale;
    for (const Appearance appearance : { Appearance::light, Appearance::dark })
        for (const bool marked : { false, true }) {
            SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark" : "light") + (marked ? ", marked" : ""));
            Theme::apply(appearance);
            ColorPalette::Inputs inputs;
            inputs.presets = { clear };
            inputs.showNone = true;
            inputs.isNoneSelected = marked;
            // Marks the preset as well as none, so both crops carry the ring; otherwise selected
            // stays empty and neither does.
            if (marked)
                inputs.selected = clear;
            const DrawnPalette drawn(inputs);
            const QImage& image = drawn.image;
            const auto swatch = [&](int index) {
                // One point more on each side takes in what is painted just outside the swatch,
                // such as the ring.
                const QRectF r = drawn.palette->swatchRect(index).adjusted(-1, -1, 1, 1);
                QImage crop = image.copy(QRectF(r.topLeft() * kScale, r.size() * kScale).toRect());
                crop.setDevicePixelRatio(1);
                return crop;
            };
            const QImage none = swatch(0);
            const QImage preset = swatch(1);
            EXPECT_TRUE(preset == none) << "the clear preset is drawn unlike the none swatch";
            const QColor background = image.pixelColor(0, 0);
            // Two blank crops would also be equal, so this counts pixels that stand out from the
            // background by more than 40 lightness levels. The comparison adds 1 or 0 for each
            // pixel.
            int ink = 0;
            for (int y = 0; y < preset.height(); ++y)
                for (int x = 0; x < preset.width(); ++x)
                    ink += std::abs(preset.pixelColor(x, y).lightness() - background.lightness()) > 40;
            EXPECT_GT(ink, 20);
        }
    Theme::apply(Appearance::light);
}

TEST(ColorPaletteTest, ClicksReportTheSwatchEvenWhenMarked)
{
    // Declared before the palette so that it outlives the callbacks that hold a reference to it.
    EventLog log;
    ColorPalette::Inputs inputs;
    inputs.label = QStringLiteral("Fill");
    inputs.presets = { kWhite, kRed, { 0, 0, 0, 0 } };
    inputs.selected = kRed;
    // Green alone tells these presets apart: 1 for white, 0.2 for red and 0 for the transparent
    // one.
    inputs.onSelect = [&log](const AnnotationColor& c) { log.add("select:" + std::to_string(c.green)); };
    inputs.showNone = true;
    inputs.onSelectNone = [&log] { log.add("none"); };
    inputs.showBlur = true; // without onSelectBlur: the swatch does nothing
    ColorPalette palette(inputs);
    // Clicks are aimed by swatch rectangles and childAt, so the row needs a real size and must be
    // visible.
    palette.resize(300, 30);
    palette.show();
    clickSwatch(palette, 0); // none
    clickSwatch(palette, 2); // the marked red
    clickSwatch(palette, 2);
    clickSwatch(palette, 3); // fully transparent: still a swatch that takes clicks
    clickSwatch(palette, 4); // blur without a callback
    // Five clicks leave four entries: red reports both times although it is already marked, and
    // blur adds nothing.
    EXPECT_EQ(log.events,
        (std::vector<std::string> { "none", "select:" + std::to_string(0.2), "select:" + std::to_string(0.2),
            "select:" + std::to_string(0.0) }));
    // The palette itself keeps no choice.
    EXPECT_EQ(marks(palette), (std::vector<bool> { false, false, true, false, false }));
}

TEST(FontPickerTest, ShowsTheChosenNameAndChecksItsItem)
{
    struct Case {
        const char* selected;
        const char* button;
        int checked; // menu row with the checkmark, -1 for none
    };
    // An empty id stands for the first row. An unknown id also shows "System" on the button but
    // checks no row, which keeps the fallback distinct from a real choice.
    const Case cases[] = {
        { "", "System", 0 },
        { "Georgia", "Georgia", 4 },
        { "__system_mono__", "SF Mono", 2 },
        { "NoSuchFont", "System", -1 },
    };
    for (const Case& c : cases) {
        EventLog log;
        FontPicker picker({ QStringLiteral("Font"), QString::fromUtf8(c.selected),
            [&log](const QString& id) { log.add(id.toStdString()); } });
        EXPECT_EQ(picker.buttonText().toStdString(), c.button);
        // Built without a parent, so the unique_ptr is the menu's sole owner.
        std::unique_ptr<QMenu> menu(picker.buildMenu(nullptr));
        const auto actions = menu->actions();
        // Stops the test here on a wrong count, because rows up to 8 are indexed below.
        ASSERT_EQ(actions.size(), 9);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("System"));
        EXPECT_EQ(actions[8]->text(), QStringLiteral("Courier New"));
        for (int i = 0; i < actions.size(); ++i)
            EXPECT_EQ(!actions[i]->icon().isNull(), i == c.checked) << c.selected << " row " << i;
        // Choosing reports the id, also the current one; the picker keeps its text.
        actions[7]->trigger();
        // Triggers the row that is already checked, or row 0 when none is, so two reports are
        // expected in either case.
        actions[c.checked < 0 ? 0 : c.checked]->trigger();
        EXPECT_EQ(log.events.front(), "Menlo-Regular");
        EXPECT_EQ(log.events.size(), 2u);
        EXPECT_EQ(picker.buttonText().toStdString(), c.button);
    }
}

TEST(ColorWellTest, AnAcceptedDialogIsOneEdit)
{
    QColor stored(10, 20, 30);
    EventLog log;
    ColorWell well({ QStringLiteral("Color"),
        { [&stored] { return stored; },
            [&stored, &log](const QColor& c) {
                stored = QColor(c.red(), c.green(), c.blue()); // opacity dropped, as the stylings do
                log.add("write");
            } },
        [&log] { log.add("changed"); } });
    // Equal to the stored colour, so accepting it is no edit: neither the setter nor the changed
    // callback runs.
    well.choose(QColor(10, 20, 30));
    EXPECT_TRUE(log.events.empty());
    well.choose(QColor(200, 100, 50, 128));
    EXPECT_EQ(log.events, (std::vector<std::string> { "write", "changed" }));
    // QColor equality includes alpha. The chosen colour had 128 and the setter rebuilt it without
    // alpha, so the stored one is opaque.
    EXPECT_EQ(stored, QColor(200, 100, 50));

    // The swatch opens Qt's own dialog with opacity; cancelling reports nothing.
    well.show();
    // The click returns while the dialog is still open, which lets the test inspect it and then
    // reject it.
    QTest::mouseClick(well.swatch(), Qt::LeftButton);
    ASSERT_NE(well.dialog(), nullptr);
    EXPECT_TRUE(well.dialog()->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_TRUE(well.dialog()->testOption(QColorDialog::DontUseNativeDialog));
    well.dialog()->reject();
    EXPECT_EQ(log.events.size(), 2u);
}
