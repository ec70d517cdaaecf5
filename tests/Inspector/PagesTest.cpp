// The tab pages against a recording owner: what each page shows for its
// inputs, what it writes and which actions it calls, and when.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Inspector/AudioPage.h"
#include "Inspector/CameraPage.h"
#include "Inspector/CanvasPage.h"
#include "Inspector/ColorPalette.h"
#include "Inspector/ColorWell.h"
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/CursorPage.h"
#include "Inspector/DrawPage.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/KeystrokesPage.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PickerSlot.h"
#include "Inspector/PresetChip.h"
#include "Inspector/SegmentedPicker.h"
#include "Inspector/SpeedPage.h"
#include "Inspector/SubtitleStylingControls.h"
#include "Inspector/SubtitlesPage.h"
#include "Inspector/ZoomPage.h"
#include "InspectorTestSupport.h"
#include "Platform/Ui/Theme.h"
#include "Support/TextContrast.h"

namespace {

// The editor window's side: the values the bindings reach and a log of every
// write and action, as "name" or "name:value".
struct Owner {
    // One log for all bindings and actions, so a test can compare the order of a write and the
    // action after it. Tests clear log.events just before the step they judge.
    EventLog log;
    ScreenStyling styling;
    CameraStyling camera;
    bool showClickIndicators = true;
    float clickVolume = 0.5f;
    double clickIndicatorScale = 3;
    int clickIndicatorStyle = 0;
    bool showCursor = true;
    double cursorScale = 1.5;
    bool keystrokeSoundsEnabled = false;
    float keystrokeVolume = 0.5f;
    float keystrokeVelocitySensitivity = 0.7f;
    bool keystrokeOverlayEnabled = true;
    double keystrokeOverlayScale = 5;
    KeystrokeOverlayStyling overlay;
    double playbackSpeed = 1;
    bool preservePitch = true;
    bool isEditingCrop = false;
    std::optional<AnnotationTool> tool;
    // Read through pickers->activeSoundPackId at the time of the call, so a test may set it after
    // the constructor has run.
    std::optional<qint64> activePack;
    // The closures in here capture this and references to the fields above. An Owner therefore has
    // to stay where it was built, neither copied nor moved, and must outlive any call through
    // them.
    InspectorPanelInputs in;
    InspectorPanelState state;

    // Ties a field to a page in both directions. The getter returns the field's value at the time
    // of the call, so a test can assign the field directly and the next read sees it, with nothing
    // added to the log. Only a write through the binding is logged.
    template <class T> Binding<T> bind(T& value, const char* name)
    {
        return { [&value] { return value; },
            [this, &value, name](const T& v) {
                // Stored before it is logged, so whatever the page calls next already finds the
                // new value in the field.
                value = v;
                // The entry leaves out the value: a drag adds the same text once per write, which
                // makes writes easy to count. What was written is read from the field itself.
                log.add(std::string("write:") + name);
            } };
    }
    std::function<void()> action(const char* name)
    {
        // Keeps the pointer, not a copy of the text, so the name has to live as long as the
        // closure. The string literals used below do.
        return [this, name] { log.add(name); };
    }
    // The argument types are named at the call because they form the signature of the returned
    // function. A volumeChange for the mic track at 0.5 is logged as "volumeChange:mic:0.5".
    template <class... A> std::function<void(A...)> actionWith(const char* name)
    {
        return [this, name](A... args) {
            std::string entry = name;
            ((entry += ":" + describe(args)), ...);
            log.add(entry);
        };
    }
    template <class V> static std::string describe(const V& v)
    {
        // The bool branch has to come before the arithmetic one, since bool counts as arithmetic
        // and would otherwise read as 1 or 0. Numbers go through QString::number with six
        // significant digits, so 2.0 becomes "2" and 1.5 stays "1.5". A type without a branch of
        // its own becomes "?".
        if constexpr (std::is_same_v<V, std::optional<int>>)
            return v ? std::to_string(*v) : "nil";
        else if constexpr (std::is_same_v<V, Uuid>)
            return v.toString();
        else if constexpr (std::is_same_v<V, TrackID>)
            return std::string(rawValue(v));
        else if constexpr (std::is_same_v<V, bool>)
            return v ? "true" : "false";
        else if constexpr (std::is_arithmetic_v<V>)
            return QString::number(double(v)).toStdString();
        else
            return "?";
    }

    // Connects the fields and actions to the inputs the pages receive. Most log names repeat the
    // field's name, but camera logs as "cameraStyling", overlay as "keystrokeOverlayStyling" and
    // tool as "activeAnnotationTool", so expected entries must use those.
    Owner()
    {
        in.styling = bind(styling, "styling");
        in.cameraStyling = bind(camera, "cameraStyling");
        in.showClickIndicators = bind(showClickIndicators, "showClickIndicators");
        in.clickVolume = bind(clickVolume, "clickVolume");
        in.clickIndicatorScale = bind(clickIndicatorScale, "clickIndicatorScale");
        in.clickIndicatorStyle = bind(clickIndicatorStyle, "clickIndicatorStyle");
        in.showCursor = bind(showCursor, "showCursor");
        in.cursorScale = bind(cursorScale, "cursorScale");
        in.keystrokeSoundsEnabled = bind(keystrokeSoundsEnabled, "keystrokeSoundsEnabled");
        in.keystrokeVolume = bind(keystrokeVolume, "keystrokeVolume");
        in.keystrokeVelocitySensitivity = bind(keystrokeVelocitySensitivity, "keystrokeVelocitySensitivity");
        in.keystrokeOverlayEnabled = bind(keystrokeOverlayEnabled, "keystrokeOverlayEnabled");
        in.keystrokeOverlayScale = bind(keystrokeOverlayScale, "keystrokeOverlayScale");
        in.keystrokeOverlayStyling = bind(overlay, "keystrokeOverlayStyling");
        in.playbackSpeed = bind(playbackSpeed, "playbackSpeed");
        in.preservePitch = bind(preservePitch, "preservePitch");
        in.isEditingCrop = bind(isEditingCrop, "isEditingCrop");
        in.activeAnnotationTool = bind(tool, "activeAnnotationTool");
        in.onApplyStyling = action("applyStyling");
        in.onApplyCameraStyling = action("applyCameraStyling");
        in.onEffectsChanged = action("effectsChanged");
        in.onKeystrokeSettingsChanged = action("keystrokeSettingsChanged");
        // The page asks for the active pack as an optional qint64 but requests the load with an
        // optional int; an empty optional is logged as "loadSoundPack:nil".
        in.onLoadSoundPack = actionWith<std::optional<int>>("loadSoundPack");
        in.onLoadClickSoundPack = actionWith<std::optional<int>>("loadClickSoundPack");
        in.onVolumeChange = actionWith<TrackID, float>("volumeChange");
        in.onToggleMute = actionWith<TrackID>("toggleMute");
        in.onGenerateSubtitles = action("generateSubtitles");
        in.onDeleteAllSubtitles = action("deleteAllSubtitles");
        in.onUpdateAllSubtitlesFontSize = actionWith<double>("allSubtitlesFontSize");
        in.onToggleAllZoomRangesEnabled = actionWith<bool>("allZoomEnabled");
        in.onUpdateAllZoomRangeScales = actionWith<double>("allZoomScales");
        in.onUpdateAllZoomRangeFadeInDurations = actionWith<double>("allFadeIn");
        in.onUpdateAllZoomRangeFadeOutDurations = actionWith<double>("allFadeOut");
        in.onUpdateAllZoomRangePanDurations = actionWith<double>("allPan");
        in.onUpdateZoomParallaxAmount = actionWith<double>("parallax");
        in.onToggleZoomRangeEnabled = actionWith<Uuid>("toggleZoomRange");
        in.onCommitPlaybackSpeed = actionWith<double>("commitSpeed");
        in.onCommitPreservePitch = actionWith<bool>("commitPitch");
        auto pickers = std::make_shared<InspectorPagePickers>();
        // The one picker entry filled in here; the others stay as InspectorPagePickers creates
        // them.
        pickers->activeSoundPackId = [this] { return activePack; };
        in.pickers = pickers;
    }

    // Shows `page` with the inputs, as the panel does.
    template <class Page> void show(Page& page)
    {
        // Can be called again for the same page: a test changes a field or owner.in and calls show
        // once more to have the page take the new values. A change made without that call is not
        // handed over.
        page.setInputs(in, state);
        // A fixed size gives the rows a layout, which the mouse helpers need because they aim at
        // knob and swatch positions.
        page.resize(320, 900);
        page.show();
        settle();
    }
    // Runs the event loop three times without waiting, so work that a page posts, and work posted
    // by that work in turn, is done before the test looks. It does not wait for a timer that is
    // still running.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// Turns the two values into knob positions and drags between them. The press has to land on the
// knob, so `from` should be the value the row has now. Positions are rounded to whole pixels, so
// the row ends near `to` rather than exactly on it, and the tests compare with a tolerance.
void drag(LabeledSlider* row, double from, double to)
{
    InspectorSlider* s = row->slider();
    dragOn(s, s->knobCentre(from).toPoint(), s->knobCentre(to).toPoint(), 8);
    Owner::settle();
}

// Does the drag by hand rather than through dragOn, so that `during` can run while the button is
// still down. That is the moment to read the row's draft text, before the release commits the
// value.
void drag(CommitOnReleaseSlider* row, double from, double to, const std::function<void()>& during = {})
{
    InspectorSlider* s = row->slider();
    const QPoint a = s->knobCentre(from).toPoint();
    const QPoint b = s->knobCentre(to).toPoint();
    QTest::mousePress(s, Qt::LeftButton, {}, a);
    // A stop halfway makes two moves, so a row that stored at every move would show up as more
    // than one entry in the log.
    QTest::mouseMove(s, (a + b) / 2);
    QTest::mouseMove(s, b);
    // An empty std::function, the default, throws when called, hence the test.
    if (during)
        during();
    QTest::mouseRelease(s, Qt::LeftButton, {}, b);
    Owner::settle();
}

// Presses a swatch by its place in the palette. The centre of swatchRect is in palette
// coordinates, while the click has to go to the child widget under that point, so the position is
// mapped into that child first.
void clickSwatch(ColorPalette& palette, int index)
{
    const QPoint at = palette.swatchRect(index).center().toPoint();
    // childAt finds visible children only, so the palette must already be shown.
    QWidget* row = palette.childAt(at);
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its own
    // checks. It also needs a function that returns void.
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->mapFrom(&palette, at));
    Owner::settle();
}

// Clicks the middle of the button, the default when no position is given, and lets the page react
// before returning.
void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    Owner::settle();
}

// Makes a fixed id from a small number: 2 gives 00000000-0000-4000-8000-000000000002. The result
// of parse is used unchecked, so n must not be negative or longer than twelve digits.
Uuid uuid(int n)
{
    return *Uuid::parse(QString::asprintf("00000000-0000-4000-8000-%012d", n).toStdString());
}

// A range three seconds long that starts at ten times n: 1 covers 10 to 13 and 2 covers 20 to 23,
// so ranges with different numbers never overlap. The pan and fade-out durations keep the model's
// defaults and are therefore equal across ranges.
TimelineZoomRange zoomRange(int n, double scale, bool enabled = true, double fadeIn = 0.5)
{
    TimelineZoomRange range;
    range.id = uuid(n);
    range.start = n * 10;
    range.end = n * 10 + 3;
    range.scale = scale;
    range.enabled = enabled;
    range.fadeInDuration = fadeIn;
    return range;
}

} // namespace

TEST(PagesTest, VolumeSymbols)
{
    // The values close in on the steps between symbols: the first wave begins above 0.2 and no
    // later than 0.33, the second above 0.5 and no later than 0.66. The slashed speaker stands for
    // exactly zero here, as 0.2 already has the plain one.
    const std::vector<std::pair<float, const char*>> icons { { 0.0f, "speaker.slash.fill" }, { 0.2f, "speaker.fill" },
        { 0.33f, "speaker.wave.1.fill" }, { 0.5f, "speaker.wave.1.fill" }, { 0.66f, "speaker.wave.2.fill" },
        { 1.0f, "speaker.wave.2.fill" } };
    for (const auto& [volume, symbol] : icons)
        EXPECT_EQ(InspectorPage::volumeIcon(volume), QString::fromLatin1(symbol)) << volume;
}

TEST(PagesTest, ClicksSectionSwitchStyleAndSize)
{
    Owner owner;
    owner.clickIndicatorStyle = 1; // no row for code 1
    ClickIndicatorControls page;
    owner.show(page);
    // An index of -1 means that no segment is marked. A stored code without a segment is shown
    // that way rather than as the first option.
    EXPECT_EQ(page.stylePicker()->picker()->markedIndex(), -1);
    EXPECT_FALSE(page.volumeSlider()->showsReadout()); // the speaker symbol instead
    EXPECT_TRUE(page.soundPicker()->isVisible());

    click(page.stylePicker()->picker()->segment(1)); // "Crosshair"
    // The segment's index and the stored code differ: segment 1 stores code 2. Code that reads the
    // style must not take the index for it.
    EXPECT_EQ(owner.clickIndicatorStyle, 2);
    // The write comes first, so an owner that handles effectsChanged finds the new style in place.
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:clickIndicatorStyle", "effectsChanged" }));
    EXPECT_EQ(page.stylePicker()->picker()->markedIndex(), 1);

    // "Size" writes every step and reports once, at release; "Volume" never reports.
    owner.log.events.clear();
    drag(page.sizeSlider(), 3, 5);
    // The entry repeats for each step of the drag, and how many steps there are depends on the
    // mouse moves, so the check asks for more than two rather than an exact count.
    EXPECT_GT(owner.log.count("write:clickIndicatorScale"), 2);
    EXPECT_EQ(owner.log.count("effectsChanged"), 1);
    EXPECT_EQ(owner.log.events.back(), "effectsChanged");
    // The drag ends on a whole pixel, which need not be exactly 5.
    EXPECT_NEAR(owner.clickIndicatorScale, 5, 0.01);
    owner.log.events.clear();
    drag(page.volumeSlider(), 0.5, 0.1);
    EXPECT_GT(owner.log.count("write:clickVolume"), 0);
    EXPECT_EQ(owner.log.count("effectsChanged"), 0);

    // Off hides the rows below and reports once; on reports once more.
    owner.log.events.clear();
    // The indicator starts switched on, so this click turns it off and the one further down turns
    // it on again.
    click(page.indicatorSwitch()->toggle());
    EXPECT_FALSE(owner.showClickIndicators);
    for (QWidget* row : std::initializer_list<QWidget*> {
             page.volumeSlider(), page.stylePicker(), page.sizeSlider(), page.soundPicker() })
        EXPECT_FALSE(row->isVisible());
    click(page.indicatorSwitch()->toggle());
    EXPECT_TRUE(page.sizeSlider()->isVisible());
    // One report for each of the two clicks, as the log was cleared before the first.
    EXPECT_EQ(owner.log.count("effectsChanged"), 2);
}

TEST(PagesTest, KeystrokeSoundsSwitchLoadsTheActivePack)
{
    struct Case {
        std::optional<qint64> active;
        std::vector<std::string> expected;
    };
    // The second case has no active pack. The page still asks for a load and passes the empty
    // optional on, so the owner hears about it in both cases.
    const std::vector<Case> cases {
        { 7, { "write:keystrokeSoundsEnabled", "keystrokeSettingsChanged", "loadSoundPack:7" } },
        { std::nullopt, { "write:keystrokeSoundsEnabled", "keystrokeSettingsChanged", "loadSoundPack:nil" } },
    };
    for (const Case& c : cases) {
        // A new Owner for each case, because the sounds have to start switched off for the first
        // click to turn them on.
        Owner owner;
        owner.activePack = c.active;
        KeystrokeSoundControls page;
        owner.show(page);
        EXPECT_FALSE(page.volumeSlider()->isVisible());
        click(page.soundsSwitch()->toggle());
        // The whole list is compared, which fixes the order too: the setting is stored, then the
        // change is reported, then the pack is requested.
        EXPECT_EQ(owner.log.events, c.expected);
        EXPECT_TRUE(page.volumeSlider()->isVisible());
        owner.log.events.clear();
        click(page.soundsSwitch()->toggle());
        // Switching off stores and reports in the same way but requests no pack.
        EXPECT_EQ(owner.log.events,
            (std::vector<std::string> { "write:keystrokeSoundsEnabled", "keystrokeSettingsChanged" }));
    }

    // Without onKeystrokeSettingsChanged the binding is still written and the pack still requested.
    Owner owner;
    owner.activePack = 3;
    // An empty callback. The page has to check it before the call, as calling an empty
    // std::function throws.
    owner.in.onKeystrokeSettingsChanged = {};
    KeystrokeSoundControls page;
    owner.show(page);
    click(page.soundsSwitch()->toggle());
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:keystrokeSoundsEnabled", "loadSoundPack:3" }));
}

TEST(PagesTest, KeystrokeOverlayLayoutSwapAndOneSavePerDrag)
{
    Owner owner;
    owner.overlay.layoutDirection = KeystrokeLayoutDirection::vertical;
    owner.overlay.verticalAlignment = KeystrokeVerticalAlignment::top;
    KeystrokeOverlayControls page;
    owner.show(page);
    // Kept across the layout change below: the page puts new texts into this same picker instead
    // of replacing it.
    SegmentedPicker* align = page.alignPicker()->picker();
    ASSERT_EQ(align->count(), 2);
    EXPECT_EQ(align->segment(0)->text(), QStringLiteral("Top"));

    click(page.layoutPicker()->picker()->segment(1)); // "Horizontal"
    EXPECT_EQ(owner.overlay.layoutDirection, KeystrokeLayoutDirection::horizontal);
    EXPECT_EQ(align->segment(0)->text(), QStringLiteral("Left"));
    EXPECT_EQ(align->segment(1)->text(), QStringLiteral("Right"));
    // Changing the direction leaves the alignment of the other direction stored, so going back to
    // vertical finds "Top" again.
    EXPECT_EQ(owner.overlay.verticalAlignment, KeystrokeVerticalAlignment::top);
    EXPECT_EQ(owner.log.count("keystrokeSettingsChanged"), 1);

    // The sliders store their setting (a save of the edit document) once, at release.
    owner.log.events.clear();
    drag(page.fontSizeSlider(), 14, 20);
    // Exactly one write, unlike "Size" in the clicks section, which writes at every step. Here a
    // write saves the document, so a drag must not cause a series of them.
    EXPECT_EQ(
        owner.log.events, (std::vector<std::string> { "write:keystrokeOverlayStyling", "keystrokeSettingsChanged" }));
    EXPECT_NEAR(owner.overlay.fontSize, 20, 0.05);
    EXPECT_TRUE(page.fontSizeSlider()->readout().endsWith(QStringLiteral("pt")));
    // The stored size may be a fraction after a drag, such as 19.98, while the readout shows whole
    // points.
    EXPECT_FALSE(page.fontSizeSlider()->readout().contains(QLatin1Char('.')));

    // A colour that is no preset marks no swatch; a pick replaces it once.
    owner.overlay.textColor = { 0.3, 0.3, 0.3, 1 };
    owner.show(page);
    for (const auto& swatch : page.textPalette()->swatches())
        EXPECT_FALSE(swatch.marked);
    owner.log.events.clear();
    clickSwatch(*page.textPalette(), 2);
    // The swatch replaces all four components, alpha included.
    EXPECT_EQ(owner.overlay.textColor, (AnnotationColor { 1, 0.85, 0, 1 }));
    EXPECT_EQ(
        owner.log.events, (std::vector<std::string> { "write:keystrokeOverlayStyling", "keystrokeSettingsChanged" }));
}

TEST(PagesTest, DrawToolsToggle)
{
    Owner owner;
    AnnotationToolControls page;
    owner.show(page);
    // The buttons stand in the order arrow, rectangle, text, as the clicks below show. With no
    // tool set, none is selected and the hint is hidden.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(page.toolButton(i)->isSelected());
    EXPECT_FALSE(page.hint()->isVisible());
    click(page.toolButton(1));
    EXPECT_EQ(owner.tool, AnnotationTool::rectangle);
    EXPECT_TRUE(page.toolButton(1)->isSelected());
    EXPECT_TRUE(page.hint()->isVisible());
    click(page.toolButton(1));
    // A second click on the selected tool clears the choice, so the optional is empty rather than
    // set to some neutral tool.
    EXPECT_EQ(owner.tool, std::nullopt);
    EXPECT_FALSE(page.hint()->isVisible());
    owner.tool = AnnotationTool::arrow;
    owner.show(page);
    // Another tool replaces the current one directly, without clearing it first.
    click(page.toolButton(2));
    EXPECT_EQ(owner.tool, AnnotationTool::text);
    EXPECT_FALSE(page.toolButton(0)->isSelected());
}

// Read from each page's pixels in light and dark: the labels of the preset
// chips (zoom levels, speeds), the tool chips and a segmented picker, chosen
// or not, against their own fill; and the chosen one stands apart from the
// others without reading its label.
TEST(PagesTest, ChipsAndSegmentsReadChosenOrNotInBothAppearances)
{
    Owner owner;
    // Both ranges have the same scale, so that a zoom chip is marked at all; mixed scales would
    // mark none.
    owner.in.zoomRanges = { zoomRange(1, 2.0), zoomRange(2, 2.0) };
    owner.playbackSpeed = 1.5;
    owner.tool = AnnotationTool::rectangle;
    owner.overlay.layoutDirection = KeystrokeLayoutDirection::vertical;
    ZoomPageControls zoom;
    SpeedPageControls speed;
    AnnotationToolControls draw;
    KeystrokeOverlayControls keys;
    struct Row {
        const char* name;
        QWidget* page;
        // Owner::show is a template on the page's own type, which the QWidget pointer above no
        // longer carries, so each row brings a closure that still knows it.
        std::function<void()> show;
        std::vector<QAbstractButton*> chips;
        // Index into chips of the one that the inputs above select: scale 2.0 is chip 2, speed 1.5
        // is chip 2, the rectangle is button 1 and the vertical layout is segment 0. Changing
        // those inputs means changing these numbers.
        int chosen;
    };
    // Shown once first: the picker makes its segments from its first inputs.
    owner.show(zoom);
    owner.show(speed);
    owner.show(draw);
    owner.show(keys);
    const std::vector<Row> rows {
        { "zoom levels", &zoom, [&] { owner.show(zoom); },
            { zoom.levelChip(0), zoom.levelChip(1), zoom.levelChip(2), zoom.levelChip(3) }, 2 },
        { "speeds", &speed, [&] { owner.show(speed); },
            { speed.presetChip(0), speed.presetChip(1), speed.presetChip(2), speed.presetChip(3) }, 2 },
        { "tools", &draw, [&] { owner.show(draw); }, { draw.toolButton(0), draw.toolButton(1), draw.toolButton(2) },
            1 },
        { "layout", &keys, [&] { owner.show(keys); },
            { keys.layoutPicker()->picker()->segment(0), keys.layoutPicker()->picker()->segment(1) }, 0 },
    };
    // The theme changes the palette of the whole application, so it is kept here and put back at
    // the end for the tests that run later. The checks in between are EXPECTs, which do not leave
    // the test early and skip that step.
    const QPalette before = QGuiApplication::palette();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Theme::apply(appearance);
        for (const Row& row : rows) {
            const std::string name = std::string(appearance == Appearance::dark ? "dark " : "light ") + row.name;
            // Shown again after the theme change, so the page has processed it before the picture
            // is taken.
            row.show();
            // One picture per page; all its chips are read from it, so they are compared in the
            // same state.
            const QPixmap shown = row.page->grab();
            std::vector<TextContrast::Reading> chips;
            for (QAbstractButton* chip : row.chips) {
                // Inside the borders and rounded corners, which would pass for ink or ground.
                chips.push_back(TextContrast::readWidget(shown, row.page, chip, 3));
                chips.back().text = chip->text();
            }
            for (const TextContrast::Reading& chip : chips)
                EXPECT_GE(chip.contrast, TextContrast::kReadable) << name << ": " << TextContrast::describe({ chip });
            // Compares the fill of the chosen chip with that of each other chip. The others are
            // not compared among themselves, since they may well look alike.
            for (size_t i = 0; i < chips.size(); ++i)
                if (int(i) != row.chosen)
                    EXPECT_GE(TextContrast::distance(chips[size_t(row.chosen)].ground, chips[i].ground),
                        TextContrast::kApartAtAGlance)
                        << name << ": the chosen fill " << chips[size_t(row.chosen)].ground.name().toStdString()
                        << " against " << chips[i].ground.name().toStdString();
        }
    }
    QGuiApplication::setPalette(before);
}

TEST(PagesTest, AudioTrackShowsTheHandedTrack)
{
    Owner owner;
    owner.in.tracks = { { TrackID::mic, "Microphone", TrackState::TrackType::audio, true, true, 0.5f, {} } };
    AudioTrackSection page(TrackID::mic);
    owner.show(page);
    // An ASSERT, because the next line goes through the pointer.
    ASSERT_NE(page.section(), nullptr);
    EXPECT_EQ(page.section()->title(), QStringLiteral("Microphone"));
    // 0.5 reads as -15 dB. The usual amplitude formula, 20 times the base-10 logarithm, would give
    // about -6, so the readout follows a scale of its own.
    EXPECT_EQ(page.volumeSlider()->readout(), QStringLiteral("-15 dB"));
    EXPECT_TRUE(page.muteSwitch()->isOn());
    EXPECT_TRUE(page.volumeSlider()->isVisible()); // muted still shows its volume

    drag(page.volumeSlider(), 0.5, 1.5);
    // The count is asked for without the volume, as each step of the drag logs a different number
    // after "volumeChange:mic:".
    EXPECT_GT(owner.log.count("volumeChange:mic:"), 2);
    // Nothing stored: the knob and the text stay at the handed volume.
    EXPECT_EQ(page.volumeSlider()->readout(), QStringLiteral("-15 dB"));
    owner.log.events.clear();
    click(page.muteSwitch()->toggle());
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "toggleMute:mic" }));
    // The owner merely logged the request and left the handed track as it was, so the switch goes
    // back to what the inputs say.
    EXPECT_TRUE(page.muteSwitch()->isOn());
}

TEST(PagesTest, SubtitlesStates)
{
    // The percentage is cut, not rounded: 0.427 is 42.7 percent and reads 42, where rounding would
    // give 43. That way 100% appears only once the work is complete.
    EXPECT_EQ(SubtitlesPageControls::progressText(0.427), QStringLiteral("Generating\u2026 42%"));
    EXPECT_EQ(SubtitlesPageControls::progressText(1.0), QStringLiteral("Generating\u2026 100%"));
    EXPECT_EQ(SubtitlesPageControls::countText(1), QStringLiteral("1 subtitle"));
    EXPECT_EQ(SubtitlesPageControls::countText(24), QStringLiteral("24 subtitles"));

    Owner owner;
    SubtitlesPageControls page;
    owner.show(page);
    EXPECT_EQ(page.showing(), SubtitlesPageControls::Showing::generateButton);
    click(page.generateButton());
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "generateSubtitles" }));

    TimelineSubtitle first;
    first.fontSize = 40;
    TimelineSubtitle second;
    second.fontSize = 60;
    // Subtitles are present while a run is going. The run takes precedence: the page shows its
    // progress and hides the count.
    owner.in.subtitles = { first, second };
    owner.in.isGeneratingSubtitles = true;
    owner.in.subtitleGenerationProgress = 0.427;
    owner.show(page);
    EXPECT_EQ(page.showing(), SubtitlesPageControls::Showing::generating);
    EXPECT_FALSE(page.countLabel()->isVisible());
    EXPECT_EQ(page.progressLabel()->text(), QStringLiteral("Generating\u2026 42%"));

    owner.in.isGeneratingSubtitles = false;
    owner.show(page);
    EXPECT_EQ(page.countLabel()->text(), QStringLiteral("2 subtitles"));
    // The styling controls start from the first subtitle's size, 40, and not from the average of
    // the two, which would be 50.
    EXPECT_DOUBLE_EQ(page.stylingControls()->localFontSize(), 40);
    EXPECT_FALSE(page.stylingControls()->highlightSwitch()->isVisible());
    // One subtitle with a word list is enough for the highlight switch. What counts is that the
    // optional is set, not that it holds words.
    owner.in.subtitles[1].words = std::vector<TimelineSubtitleWord> {}; // an empty word list counts
    owner.show(page);
    EXPECT_TRUE(page.stylingControls()->highlightSwitch()->isVisible());
    owner.log.events.clear();
    // With this callback empty the delete button must do nothing, so the single entry below comes
    // from the regenerate button, which calls the same action as the generate button.
    owner.in.onDeleteAllSubtitles = {};
    click(page.deleteAllButton());
    click(page.regenerateButton());
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "generateSubtitles" }));
}

TEST(PagesTest, SubtitlesSayWhenARunFoundNoSpeech)
{
    Owner owner;
    SubtitlesPageControls page;
    owner.show(page);
    EXPECT_FALSE(page.noSpeechLabel()->isVisible());

    // Above the generate button, and above the kept subtitles, in the error
    // colour; not while a run is going.
    owner.in.subtitleGenerationFoundNoSpeech = true;
    for (const bool kept : { false, true }) {
        // Either one default subtitle or none, which selects between the page with the count and
        // the page with the generate button.
        owner.in.subtitles = kept ? std::vector<TimelineSubtitle>(1) : std::vector<TimelineSubtitle> {};
        owner.show(page);
        EXPECT_TRUE(page.noSpeechLabel()->isVisible()) << kept;
        EXPECT_EQ(page.noSpeechLabel()->text(), QStringLiteral("No speech found"));
        // The cast gives both branches of the conditional a common type, as the label and the
        // button are different classes.
        const QWidget* below = kept ? static_cast<QWidget*>(page.countLabel()) : page.generateButton();
        // Both positions are mapped to the page, so they can be compared whichever parents the two
        // widgets have.
        EXPECT_LT(page.noSpeechLabel()->mapTo(&page, QPoint()).y(), below->mapTo(&page, QPoint()).y()) << kept;
    }
    // Red, and readable: measured from the page's pixels in light, in dark
    // and in light again after a switch at run time.
    const QPalette before = QGuiApplication::palette();
    // Light comes twice, so a colour that was taken once and kept after the switch to dark would
    // fail in the last round.
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        owner.show(page);
        const QPixmap shown = page.grab();
        const QWidget* label = page.noSpeechLabel();
        const double scale = shown.devicePixelRatio();
        // The picture is measured in device pixels but the label in logical ones. At a ratio of 2,
        // a label at (10, 20) is found at (20, 40) in the picture, with twice its width and
        // height.
        const QRect area(label->mapTo(&page, QPoint()) * scale, label->size() * scale);
        const TextContrast::Reading text = TextContrast::read(shown.toImage(), area);
        const char* name = appearance == Appearance::dark ? "dark" : "light";
        EXPECT_GE(text.contrast, TextContrast::kReadable)
            << name << ": " << text.ink.name().toStdString() << " on " << text.ground.name().toStdString();
        // Contrast alone would also accept black or white text, so the red channel has to exceed
        // the green by more than 60 of 255.
        EXPECT_GT(text.ink.red(), text.ink.green() + 60) << name << ": " << text.ink.name().toStdString();
    }
    // Puts back the application's palette, which the loop changed for every widget in the process.
    QGuiApplication::setPalette(before);
    // The flag of the earlier run is still set, yet the message goes as soon as a new run is under
    // way.
    owner.in.isGeneratingSubtitles = true;
    owner.show(page);
    EXPECT_FALSE(page.noSpeechLabel()->isVisible());
}

TEST(PagesTest, SubtitlesSayWhenNoServerCouldTryAgain)
{
    Owner owner;
    SubtitlesPageControls page;
    owner.show(page);
    EXPECT_FALSE(page.serverUnavailableLabel()->isVisible());
    // This flag stays set through both rounds and into the last check, so the label disappears
    // there because of the running generation and not because the flag was cleared.
    owner.in.subtitleGenerationServerUnavailable = true;
    for (const bool kept : { false, true }) {
        owner.in.subtitles = kept ? std::vector<TimelineSubtitle>(1) : std::vector<TimelineSubtitle> {};
        owner.show(page);
        EXPECT_TRUE(page.serverUnavailableLabel()->isVisible()) << kept;
        // Looks for one phrase, so the rest of the message can be reworded without breaking the
        // test.
        EXPECT_TRUE(page.serverUnavailableLabel()->text().contains(QStringLiteral("no server recognition")));
    }
    owner.in.isGeneratingSubtitles = true;
    owner.show(page);
    EXPECT_FALSE(page.serverUnavailableLabel()->isVisible());
}

TEST(PagesTest, ZoomSummariesAndTolerances)
{
    using Z = ZoomPageControls;
    struct Case {
        std::vector<double> values;
        double tolerance;
        bool mixed;
        double display;
    };
    // Values further apart than the tolerance are mixed and display their mean: 1.5 and 2.0 give
    // 1.75. Values within it display the first one: 1.5 and 1.5005 give 1.5, not 1.50025, which
    // the 1e-9 comparison below would catch. For durations 0.504 still matches 0.5, while 0.51
    // does not.
    const std::vector<Case> cases { { { 1.5, 2.0 }, Z::kScaleTolerance, true, 1.75 },
        { { 1.5, 1.5005 }, Z::kScaleTolerance, false, 1.5 }, { { 0.5, 0.504 }, Z::kDurationTolerance, false, 0.5 },
        { { 0.5, 0.51 }, Z::kDurationTolerance, true, 0.505 }, { { 2.0 }, Z::kScaleTolerance, false, 2.0 } };
    for (const Case& c : cases) {
        const auto summary = Z::summarize(c.values, c.tolerance);
        EXPECT_EQ(summary.mixed, c.mixed) << c.values.back();
        EXPECT_NEAR(summary.display, c.display, 1e-9);
        // When the values are mixed, uniform is 0, so callers have to look at mixed before they
        // use it.
        EXPECT_EQ(summary.uniform, c.mixed ? 0 : c.values.front());
    }
}

TEST(PagesTest, ZoomPageMixedScaleChipsSlackAndRows)
{
    Owner owner;
    ZoomPageControls page;
    owner.show(page);
    // No ranges: only "Edge Slack" and the list's hint.
    EXPECT_FALSE(page.enableAllSwitch()->isVisible());
    EXPECT_FALSE(page.levelsSection()->isVisible());
    EXPECT_TRUE(page.emptyListHint()->isVisible());

    // The two ranges differ in scale, fade-in and enabled state but share the default pan
    // duration, so a single page shows mixed and uniform rows side by side.
    owner.in.zoomRanges = { zoomRange(1, 1.5, true, 0.5), zoomRange(2, 2.0, false, 0.51) };
    owner.show(page);
    EXPECT_EQ(page.scaleSlider()->valueText(), QStringLiteral("Mixed"));
    // While mixed, the knob stands at the mean, (1.5 + 2.0) / 2. The drag below therefore starts
    // at 1.75.
    EXPECT_NEAR(page.scaleSlider()->draftValue(), 1.75, 1e-9);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(page.levelChip(i)->isSelected());
    EXPECT_EQ(page.fadeInSlider()->valueText(), QStringLiteral("Mixed"));
    EXPECT_EQ(page.panSlider()->valueText(), QStringLiteral("0.25s"));
    // One disabled range is enough for the common switch to read off.
    EXPECT_FALSE(page.enableAllSwitch()->isOn());

    QString during;
    // The text is taken while the button is down: once dragging begins, a value ending in "x"
    // replaces "Mixed". The commit follows at release, once for the whole drag.
    drag(page.scaleSlider(), 1.75, 2.2, [&] { during = page.scaleSlider()->valueText(); });
    EXPECT_TRUE(during.endsWith(QLatin1Char('x')));
    ASSERT_EQ(owner.log.count("allZoomScales"), 1);
    // Takes the part after the colon in an entry such as "allZoomScales:2.2" and compares it as a
    // number, because the drag ends only near 2.2.
    EXPECT_NEAR(QString::fromStdString(owner.log.events.back()).section(':', 1).toDouble(), 2.2, 0.01);

    // A row's switch names its range only.
    owner.log.events.clear();
    // Stops the test before the index 1 below would reach past the end of a shorter list.
    ASSERT_EQ(page.rowSwitches().size(), 2u);
    click(page.rowSwitches()[1]->toggle());
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "toggleZoomRange:" + uuid(2).toString() }));

    // All at 2.0: the 2x chip is marked and still reports when tapped.
    owner.in.zoomRanges = { zoomRange(1, 2.0), zoomRange(2, 2.0005) };
    owner.show(page);
    EXPECT_TRUE(page.levelChip(2)->isSelected());
    EXPECT_TRUE(page.enableAllSwitch()->isOn());
    owner.log.events.clear();
    click(page.levelChip(2));
    click(page.enableAllSwitch()->toggle());
    // All ranges are enabled at this point, so the common switch asks for false.
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "allZoomScales:2", "allZoomEnabled:false" }));

    // Edge slack from a padding of 2 %.
    owner.in.zoomParallaxAmount = 0.35;
    owner.styling.paddingPercent = 1.9;
    owner.show(page);
    EXPECT_FALSE(page.slackSlider()->isVisible());
    EXPECT_TRUE(page.slackHint()->isVisible());
    // The limit itself is included, so exactly 2.0 is enough.
    owner.styling.paddingPercent = 2.0;
    owner.show(page);
    EXPECT_TRUE(page.slackSlider()->isVisible());
    EXPECT_EQ(page.slackSlider()->valueText(), QStringLiteral("0.35"));
}

TEST(PagesTest, SpeedChipsSliderAndPitch)
{
    EXPECT_EQ(PresetChip::zoomText(1.25), QStringLiteral("1.25x"));

    Owner owner;
    SpeedPageControls page;
    // Each speed with the chip it should mark. 1.004 is close enough to 1.0 for chip 1, while 1.02
    // is not, and -1 matches no index, so the loop then expects all four chips unmarked.
    const std::vector<std::pair<double, int>> marked { { 1.004, 1 }, { 1.02, -1 }, { 0.5, 0 }, { 2.0, 3 } };
    for (const auto& [speed, chip] : marked) {
        owner.playbackSpeed = speed;
        owner.show(page);
        // Checks the four chips together, so a second chip marked by mistake fails as well.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(page.presetChip(i)->isSelected(), i == chip) << speed;
    }
    // The readout keeps two decimals even for whole speeds, so its text does not change form
    // during a drag.
    for (const auto& [speed, text] :
        std::vector<std::pair<double, const char*>> { { 0.25, "0.25x" }, { 4.0, "4.00x" } }) {
        owner.playbackSpeed = speed;
        owner.show(page);
        EXPECT_EQ(page.speedSlider()->readout(), QString::fromLatin1(text));
    }

    owner.playbackSpeed = 1.0;
    owner.show(page);
    owner.log.events.clear();
    drag(page.speedSlider(), 1.0, 1.5);
    EXPECT_GT(owner.log.count("write:playbackSpeed"), 2);
    EXPECT_EQ(owner.log.count("commitSpeed"), 1);
    // The commit comes last and carries the final value. The expected text is made with
    // QString::number, as in describe, so both sides round alike.
    EXPECT_EQ(owner.log.events.back(), "commitSpeed:" + QString::number(owner.playbackSpeed).toStdString());
    EXPECT_EQ(page.speedSlider()->readout(), QString::asprintf("%.2fx", owner.playbackSpeed));

    owner.playbackSpeed = 2.0;
    owner.show(page);
    owner.log.events.clear();
    click(page.presetChip(3));
    // Chip 3 was already marked for 2.0, yet a click still writes and commits; the page does not
    // filter out a repeated choice.
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:playbackSpeed", "commitSpeed:2" }));

    // The switch asks and writes nothing: unanswered, it shows the bound state again.
    owner.log.events.clear();
    click(page.pitchSwitch()->toggle());
    // The pitch is preserved at the start, so the click asks for false. The request carries the
    // wanted state and leaves storing it to the owner.
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "commitPitch:false" }));
    EXPECT_TRUE(page.pitchSwitch()->isOn());
}

TEST(PagesTest, CameraRowsFollowTheStyling)
{
    struct Case {
        CameraBackgroundMode mode;
        CameraMaskShape shape;
        bool blur, autoFrame, corners;
    };
    // The blur row follows the blur mode. The auto-frame switch shows for a transparent background
    // or a circle mask, and the corners row goes away for a circle, which has none to round.
    const std::vector<Case> cases {
        { CameraBackgroundMode::none, CameraMaskShape::square, false, false, true },
        { CameraBackgroundMode::blur, CameraMaskShape::roundedRect, true, false, true },
        { CameraBackgroundMode::transparent, CameraMaskShape::square, false, true, true },
        { CameraBackgroundMode::blur, CameraMaskShape::circle, true, true, false },
    };
    Owner owner;
    CameraBackgroundControls background;
    CameraFrameControls frame;
    for (const Case& c : cases) {
        owner.camera.backgroundMode = c.mode;
        owner.camera.maskShape = c.shape;
        owner.show(background);
        owner.show(frame);
        EXPECT_EQ(background.blurSlider()->isVisible(), c.blur);
        EXPECT_EQ(frame.autoFrameSwitch()->isVisible(), c.autoFrame);
        EXPECT_EQ(frame.cornersSlider()->isVisible(), c.corners);
        EXPECT_TRUE(frame.paddingSlider()->isVisible());
        EXPECT_TRUE(frame.shadowSlider()->isVisible());
    }
    // All the changes of mode and shape above were made on the fields, so an empty log means that
    // showing the pages wrote nothing back.
    EXPECT_TRUE(owner.log.events.empty());

    // An absent auto-frame flag reads on; switching it off stores false and commits once.
    owner.camera.autoFrameFace.reset();
    owner.show(frame);
    EXPECT_TRUE(frame.autoFrameSwitch()->isOn());
    click(frame.autoFrameSwitch()->toggle());
    // Compared as an optional: a stored false differs from an absent flag, which would read as on
    // again.
    EXPECT_EQ(owner.camera.autoFrameFace, std::optional<bool>(false));
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:cameraStyling", "applyCameraStyling" }));

    // "Size" writes each step and commits once; the text truncates.
    owner.log.events.clear();
    drag(frame.sizeSlider(), 20, 30);
    EXPECT_EQ(owner.log.count("applyCameraStyling"), 1);
    EXPECT_GT(owner.log.count("write:cameraStyling"), 2);
    owner.camera.sizePercent = 29.7;
    owner.show(frame);
    // 29.7 is cut to 29, where rounding would show 30.
    EXPECT_EQ(frame.sizeSlider()->readout(), QStringLiteral("29%"));

    // "Gradient" commits once and shows its rows; an image fill marks no option.
    owner.log.events.clear();
    click(frame.fillPicker()->picker()->segment(2));
    EXPECT_EQ(owner.log.count("applyCameraStyling"), 1);
    EXPECT_TRUE(frame.startWell()->isVisible());
    EXPECT_TRUE(frame.angleSlider()->isVisible());
    owner.camera.fillType = FillType::image;
    owner.show(frame);
    // The camera offers no image choice, so a stored image fill leaves the picker without a mark,
    // and the rows of the other fills are hidden too.
    EXPECT_EQ(frame.fillPicker()->picker()->markedIndex(), -1);
    EXPECT_FALSE(frame.colorWell()->isVisible());
    EXPECT_FALSE(frame.startWell()->isVisible());

    // Generating: only the progress.
    owner.in.isMaskGenerating = true;
    owner.in.maskProgress = 0.999;
    owner.show(background);
    EXPECT_TRUE(background.progressRow()->isVisible());
    EXPECT_FALSE(background.backgroundPicker()->isVisible());
    EXPECT_FALSE(background.blurSlider()->isVisible());
    // 99.9 percent is cut to 99, so the text does not claim to be finished early.
    EXPECT_EQ(background.progressLabel()->text(), QStringLiteral("Processing... 99%"));
}

TEST(PagesTest, ColorWellsStoreOpaqueColours)
{
    Owner owner;
    owner.styling.fillType = FillType::solidColor;
    owner.camera.fillType = FillType::solidColor;
    CanvasSectionContent canvas;
    CameraFrameControls frame;
    const struct {
        FrameStylingPiece* page;
        // Points into the owner's own styling, so reading it after the choice gives the newly
        // stored colour.
        const CodableColor* stored;
        std::vector<std::string> events;
    } cases[] = {
        { &canvas, &owner.styling.solidColor, { "write:styling", "applyStyling" } },
        { &frame, &owner.camera.solidColor, { "write:cameraStyling", "applyCameraStyling" } },
    };
    for (const auto& c : cases) {
        // Adds the page's object name to a failure message, since both pages run through the same
        // lines.
        SCOPED_TRACE(c.page->objectName().toStdString());
        owner.show(*c.page);
        // Cleared after the page is shown, so the comparison below covers the colour choice alone.
        owner.log.events.clear();
        ASSERT_TRUE(c.page->colorWell()->isVisible());
        c.page->colorWell()->choose(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f));
        Owner::settle();
        // A small tolerance, because QColor keeps its channels in less precision than a double.
        EXPECT_NEAR(c.stored->red, 0.2, 1e-3);
        EXPECT_NEAR(c.stored->blue, 0.6, 1e-3);
        EXPECT_EQ(owner.log.events, c.events);
    }
}

// The screen's canvas and the camera's frame share their rows but not their
// ranges or fill choices.
TEST(PagesTest, FrameRowsKeepEachPagesRangesAndFillChoices)
{
    Owner owner;
    CanvasSectionContent canvas;
    CameraFrameControls frame;
    owner.show(canvas);
    owner.show(frame);
    // The upper ends differ for padding and corners, while the shadow's 100 and the angle's 360
    // are shared and checked in the loop as plain numbers. The canvas has one fill choice more
    // than the camera: "Image", its fourth segment.
    const struct {
        FrameStylingPiece* page;
        double padding, corners;
        int fillChoices;
    } cases[] = { { &canvas, 20, 200, 4 }, { &frame, 15, 248, 3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page->objectName().toStdString());
        EXPECT_EQ(c.page->paddingSlider()->slider()->upper(), c.padding);
        EXPECT_EQ(c.page->cornersSlider()->slider()->upper(), c.corners);
        EXPECT_EQ(c.page->shadowSlider()->slider()->upper(), 100);
        EXPECT_EQ(c.page->angleSlider()->slider()->upper(), 360);
        EXPECT_EQ(c.page->fillPicker()->picker()->count(), c.fillChoices);
    }
    EXPECT_EQ(canvas.fillPicker()->picker()->segment(3)->text(), QStringLiteral("Image"));
}

TEST(PagesTest, CanvasRowsFillAndOneApplyPerDrag)
{
    Owner owner;
    // A shadow is stored from the start, but its row stays hidden until the canvas has padding.
    // The value is kept meanwhile and appears as 12px once the row is visible.
    owner.styling.shadowRadius = 12;
    CanvasSectionContent page;
    owner.show(page);
    EXPECT_FALSE(page.shadowSlider()->isVisible());
    EXPECT_FALSE(page.colorWell()->isVisible());

    drag(page.paddingSlider(), 0, 10);
    // Each step is written so the owner can follow the drag, but the apply comes once.
    EXPECT_GT(owner.log.count("write:styling"), 2);
    EXPECT_EQ(owner.log.count("applyStyling"), 1);
    owner.show(page); // the owner renders again with the new padding
    EXPECT_TRUE(page.shadowSlider()->isVisible());
    EXPECT_EQ(page.shadowSlider()->readout(), QStringLiteral("12px"));

    owner.styling.fillType = FillType::solidColor;
    owner.styling.solidColor = { 0.3, 0.2, 0.1 };
    owner.show(page);
    owner.log.events.clear();
    click(page.fillPicker()->picker()->segment(2)); // "Gradient"
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:styling", "applyStyling" }));
    EXPECT_TRUE(page.startWell()->isVisible());
    EXPECT_TRUE(page.endWell()->isVisible());
    EXPECT_TRUE(page.angleSlider()->isVisible());
    // Choosing the gradient leaves the solid colour stored, so going back to the solid fill finds
    // it again.
    EXPECT_EQ(owner.styling.solidColor, (CodableColor { 0.3, 0.2, 0.1 }));
    // The marked option again changes nothing.
    owner.log.events.clear();
    click(page.fillPicker()->picker()->segment(2));
    EXPECT_TRUE(owner.log.events.empty());
}

TEST(PagesTest, CropEdges)
{
    using C = CropSectionContent;
    // Left edge at 20 percent, top at 10, right at 20 + 50 = 70 and bottom at 10 + 60 = 70. The
    // cases below move one edge at a time from this rectangle.
    const Rect crop { { 0.2, 0.1 }, { 0.5, 0.6 } };
    struct Case {
        C::Edge edge;
        double percent;
        Rect expected;
    };
    // The opposite edge stays put and at least 0.05 remains between the two. Moving left to 80
    // would pass the right edge at 0.7, so it stops at 0.65 with width 0.05. Moving right to 10
    // stops at 0.25, again width 0.05. Bottom to 50 gives height 0.5 - 0.1 = 0.4.
    const std::vector<Case> cases {
        { C::Edge::left, 80, { { 0.65, 0.1 }, { 0.05, 0.6 } } },
        { C::Edge::left, 0, { { 0, 0.1 }, { 0.7, 0.6 } } },
        { C::Edge::right, 10, { { 0.2, 0.1 }, { 0.05, 0.6 } } },
        { C::Edge::right, 100, { { 0.2, 0.1 }, { 0.8, 0.6 } } },
        { C::Edge::top, 90, { { 0.2, 0.65 }, { 0.5, 0.05 } } },
        { C::Edge::bottom, 50, { { 0.2, 0.1 }, { 0.5, 0.4 } } },
        { C::Edge::bottom, 5, { { 0.2, 0.1 }, { 0.5, 0.05 } } },
    };
    for (const Case& c : cases) {
        const Rect r = C::movingEdge(crop, c.edge, c.percent);
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-9) << int(c.edge) << " " << c.percent;
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-9);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-9);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-9);
    }
    // Right and bottom are measured from the frame's origin rather than as a width or an inset:
    // 0.2 + 0.5 and 0.1 + 0.6 both give 70.
    EXPECT_NEAR(C::edgePercent(crop, C::Edge::right), 70, 1e-9);
    EXPECT_NEAR(C::edgePercent(crop, C::Edge::bottom), 70, 1e-9);
}

TEST(PagesTest, CropSwitchButtonAndEditMode)
{
    Owner owner;
    CropSectionContent page;
    owner.show(page);
    EXPECT_FALSE(page.enableSwitch()->isOn());
    EXPECT_FALSE(page.editButton()->isVisible());

    click(page.enableSwitch()->toggle());
    // Switching on stores a preset crop at once, so the edge rows have something to show, but it
    // does not start editing on the preview.
    EXPECT_EQ(owner.styling.cropRect, CropSectionContent::kEnabledCrop);
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:styling", "applyStyling" }));
    EXPECT_FALSE(owner.isEditingCrop);
    EXPECT_EQ(page.editButton()->text(), QStringLiteral("Edit region on preview"));

    // A grabbed edge turns editing on, its release off, before the apply.
    owner.log.events.clear();
    drag(page.edgeSlider(CropSectionContent::Edge::top), 10, 20);
    // Editing on, at least one styling write, editing off and the apply make four. The ASSERT also
    // protects the end() - 2 below.
    ASSERT_GE(owner.log.events.size(), 4u);
    EXPECT_EQ(owner.log.events.front(), "write:isEditingCrop");
    const std::vector<std::string> tail(owner.log.events.end() - 2, owner.log.events.end());
    // The log does not say which value isEditingCrop was given, so the order is checked here and
    // the final state by the next line.
    EXPECT_EQ(tail, (std::vector<std::string> { "write:isEditingCrop", "applyStyling" }));
    EXPECT_FALSE(owner.isEditingCrop);
    // The mark that a slider began the editing is gone after release; if it stayed, a later slider
    // could end a mode it did not begin.
    EXPECT_FALSE(owner.state.cropSliderStartedEditMode);
    EXPECT_NEAR(owner.styling.cropRect.origin.y, 0.2, 0.01);

    // The button's mode survives a slider; "Done editing" applies, "Edit" does not.
    owner.log.events.clear();
    click(page.editButton());
    EXPECT_TRUE(owner.isEditingCrop);
    EXPECT_EQ(owner.log.count("applyStyling"), 0);
    EXPECT_EQ(page.editButton()->text(), QStringLiteral("Done editing"));
    drag(page.edgeSlider(CropSectionContent::Edge::left), 10, 15);
    // A slider ends only the edit mode it began itself. Here the button began it, so the release
    // leaves it on.
    EXPECT_TRUE(owner.isEditingCrop);
    owner.log.events.clear();
    click(page.editButton());
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "write:isEditingCrop", "applyStyling" }));

    // Off while editing: the whole frame, editing off, one apply, rows hidden.
    click(page.editButton());
    owner.log.events.clear();
    click(page.enableSwitch()->toggle());
    // Switching off stores the full frame rather than a separate flag, and the switch reads its
    // state from the rectangle.
    EXPECT_EQ(owner.styling.cropRect, CropSectionContent::kUnitRect);
    EXPECT_FALSE(owner.isEditingCrop);
    EXPECT_EQ(owner.log.count("applyStyling"), 1);
    EXPECT_FALSE(page.editButton()->isVisible());
    EXPECT_FALSE(page.edgeSlider(CropSectionContent::Edge::left)->isVisible());
}

// New inputs from elsewhere (undo, redo, a preset) change what the pages show
// and report nothing: no value-watch commit pushes an undo step.
TEST(PagesTest, NewInputsNeverReport)
{
    Owner owner;
    owner.styling.fillType = FillType::solidColor;
    CanvasSectionContent canvas;
    CameraFrameControls frame;
    CameraBackgroundControls background;
    ClickIndicatorControls clicks;
    KeystrokeOverlayControls overlay;
    owner.show(canvas);
    owner.show(frame);
    owner.show(background);
    owner.show(clicks);
    owner.show(overlay);
    // Assigned directly and not through the bindings, so a log entry after this can come only from
    // a page that wrote or reported on its own while taking the inputs.
    owner.styling.fillType = FillType::gradient;
    owner.styling.gradientStart = { 1, 0, 0 };
    owner.camera.maskShape = CameraMaskShape::circle;
    owner.camera.fillType = FillType::solidColor;
    owner.camera.solidColor = { 0, 1, 0 };
    owner.camera.backgroundMode = CameraBackgroundMode::blur;
    owner.clickIndicatorStyle = 3;
    owner.overlay.layoutDirection = KeystrokeLayoutDirection::vertical;
    owner.overlay.textColor = { 0, 0, 0, 1 };
    // Goes through the common base class, so show hands the inputs to all five pages by the same
    // call.
    for (InspectorPagePiece* page :
        std::initializer_list<InspectorPagePiece*> { &canvas, &frame, &background, &clicks, &overlay })
        owner.show(*page);
    EXPECT_TRUE(owner.log.events.empty());
    // Shows that the pages did take the new inputs, as an empty log alone would also fit pages
    // that ignored them.
    EXPECT_TRUE(canvas.startWell()->isVisible());
    EXPECT_FALSE(frame.cornersSlider()->isVisible());
}
