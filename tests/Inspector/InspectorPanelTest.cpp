/*
 * Drives the inspector's tab type, icon sidebar, panel and tab pages through their inputs and
 * reads back header texts, opacity, highlights and content widgets. Owner stands in for the editor
 * window: it builds inputs whose tab binding and track callback point back into itself, so it has
 * to outlive the panel that receives them. A test changes the owner's tab or the selection, hands
 * over fresh inputs with setInputs, and checks whether the panel kept or replaced its content.
 * Widgets are shown first where visibility is checked.
 */
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Inspector/InspectorContent.h"
#include "Inspector/InspectorIconSidebar.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorTabPage.h"
#include "InspectorTestSupport.h"

namespace {

// Makes an owned string, so that a raw value can be joined to a literal with + and prints readably
// in a failure.
std::string str(std::string_view s)
{
    return std::string(s);
}

// Dereferences the parse result unchecked, so the text has to be a well-formed UUID.
Uuid uuid(const char* text)
{
    return *Uuid::parse(text);
}

// No item with these ids is put into the inputs; the header and the choice of content are expected
// to follow from the selection alone.
const Uuid kItem = uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kOther = uuid("0B6C4F5E-1D2A-4C3B-9E8F-7A6B5C4D3E2F");

// The editor window's side of the panel: the active tab and a log.
struct Owner {
    InspectorTab tab = InspectorTab::screen;
    EventLog log;
    // Builds a new value on each call, but the binding and the callback refer to this object.
    // Changing the tab and calling again is how a test imitates a new render by the owner.
    InspectorPanelInputs inputs(std::optional<TimelineSelection> selection)
    {
        InspectorPanelInputs in;
        in.selection = selection;
        in.activeTab = Binding<InspectorTab>::over(tab);
        in.onSelectTrack = [this](TrackID track) { log.add("selectTrack:" + str(rawValue(track))); };
        return in;
    }
};

} // namespace

TEST(InspectorTabTest, RawValuesTitlesAndSymbols)
{
    const auto tabs = allCases<InspectorTab>();
    const std::vector<std::string> raw { "screen", "camera", "audio", "cursor", "keystrokes", "subtitles", "zoom",
        "draw", "speed" };
    const std::vector<std::string> titles { "Screen", "Camera", "Audio", "Cursor", "Keystrokes", "Subtitles", "Zoom",
        "Draw", "Speed" };
    // Stops here on a wrong count, since the loop below indexes both expected lists by the
    // position of the tab.
    ASSERT_EQ(tabs.size(), 9u);
    for (size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(str(rawValue(tabs[i])), raw[i]);
        EXPECT_EQ(fromRawValue<InspectorTab>(raw[i]), tabs[i]);
        EXPECT_EQ(str(title(tabs[i])), titles[i]);
        EXPECT_FALSE(systemImage(tabs[i]).empty());
    }
    EXPECT_EQ(str(systemImage(InspectorTab::speed)), "gauge.with.dots.needle.67percent");
    // Parsing is exact: a different letter case, an empty string and a trailing space are all
    // refused.
    for (const char* other : { "Screen", "SCREEN", "", "tab", "screen " })
        EXPECT_FALSE(fromRawValue<InspectorTab>(other)) << other;
}

TEST(InspectorIconSidebarTest, DimmingAndClicks)
{
    InspectorTab tab = InspectorTab::zoom;
    int selected = 0;
    InspectorIconSidebar sidebar({ Binding<InspectorTab>::over(tab), false, [&selected] { ++selected; } });
    sidebar.show();
    EXPECT_TRUE(sidebar.isHighlighted(InspectorTab::zoom));
    EXPECT_FALSE(sidebar.isHighlighted(InspectorTab::screen));
    EXPECT_EQ(sidebar.currentOpacity(), 1.0);
    EXPECT_EQ(sidebar.button(InspectorTab::draw)->toolTip(), QStringLiteral("Draw"));

    // Dimmed: 65 %, no highlight, not even the active tab's; buttons still work.
    sidebar.setInputs({ Binding<InspectorTab>::over(tab), true, [&selected] { ++selected; } });
    // The target changes at once while the current opacity gets there over time, so the next check
    // has to process events until the two agree.
    EXPECT_EQ(sidebar.targetOpacity(), 0.65);
    EXPECT_FALSE(sidebar.isHighlighted(InspectorTab::zoom));
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(sidebar.currentOpacity() - 0.65) < 1e-9; }));
    QTest::mouseClick(sidebar.button(InspectorTab::zoom), Qt::LeftButton);
    EXPECT_EQ(tab, InspectorTab::zoom);
    // Clicking the tab that is already active still counts as a selection, although the bound
    // value stays the same.
    EXPECT_EQ(selected, 1);
    QTest::mouseClick(sidebar.button(InspectorTab::audio), Qt::LeftButton);
    EXPECT_EQ(tab, InspectorTab::audio);
    EXPECT_EQ(selected, 2);

    // The whole 30 x 30 square takes the click, not only the symbol.
    sidebar.setInputs({ Binding<InspectorTab>::over(tab), false, {} });
    QTest::mouseClick(sidebar.button(InspectorTab::speed), Qt::LeftButton, {}, QPoint(1, 28));
    EXPECT_EQ(tab, InspectorTab::speed);
    EXPECT_TRUE(sidebar.isHighlighted(InspectorTab::speed));
    EXPECT_FALSE(sidebar.isHighlighted(InspectorTab::audio));
    // The last inputs carried an empty callback: the click still wrote the tab through the
    // binding, and the counter stayed at 2.
    EXPECT_EQ(selected, 2);
}

TEST(InspectorPanelTest, HeaderFollowsTheSelection)
{
    using S = TimelineSelection;
    struct Case {
        std::optional<TimelineSelection> selection;
        InspectorTab tab;
        const char* title;
        const char* track; // empty: no "on" text and no close button
    };
    // Several item cases pair the selection with an unrelated tab, such as a zoom range on the
    // speed tab, to show that an item's title wins over the tab's. A track or a keystroke has no
    // item editor and leaves the tab's title in place.
    const Case cases[] = {
        { std::nullopt, InspectorTab::camera, "Camera", "" },
        { S::track(TrackID::mic), InspectorTab::audio, "Audio", "" },
        { S::keystroke(kItem), InspectorTab::keystrokes, "Keystrokes", "" },
        { S::zoomRange(kItem), InspectorTab::speed, "Zoom Range", "on Screen" },
        { S::speedRange(kItem), InspectorTab::screen, "Speed Range", "on Screen" },
        { S::cameraPiPKeyframe(kItem), InspectorTab::screen, "Camera Keyframe", "on Camera" },
        { S::volumeKeyframe(TrackID::mic, kItem), InspectorTab::screen, "Volume Keyframe", "on Microphone" },
        { S::cameraPiPSegment(kItem, kOther), InspectorTab::screen, "Easing Curve", "on Camera" },
        { S::volumeSegment(TrackID::systemAudio, kItem, kOther), InspectorTab::screen, "Easing Curve",
            "on System Audio" },
        { S::annotation(kItem), InspectorTab::draw, "Annotation", "on Screen" },
        { S::subtitle(kItem), InspectorTab::subtitles, "Subtitle", "on Screen" },
    };
    for (const Case& c : cases) {
        // A new owner per case keeps state from leaking between cases; being declared before the
        // panel, it is destroyed after it.
        Owner owner;
        owner.tab = c.tab;
        InspectorPanel panel(owner.inputs(c.selection));
        panel.show();
        EXPECT_EQ(panel.headerTitleText().toStdString(), c.title);
        EXPECT_EQ(panel.headerTrackText().toStdString(), c.track);
        // The first character of the track text tells whether one is expected. The button is
        // visible just when the header names a track, and the content key must agree on the next
        // line.
        EXPECT_EQ(panel.closeButton()->isVisible(), *c.track != 0) << c.title;
        EXPECT_EQ(panel.contentKey().itemEditor, *c.track != 0);
    }
}

TEST(InspectorPanelTest, CloseButtonSelectsTheItemsTrack)
{
    Owner owner;
    owner.tab = InspectorTab::zoom;
    InspectorPanel panel(owner.inputs(TimelineSelection::zoomRange(kItem)));
    panel.show();
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    // The panel reports the wish and leaves its own selection alone; the owner has to answer with
    // new inputs, as the test does further down.
    EXPECT_EQ(owner.log.events, (std::vector<std::string> { "selectTrack:screen" }));

    panel.setInputs(owner.inputs(TimelineSelection::volumeSegment(TrackID::systemAudio, kItem, kOther)));
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    EXPECT_EQ(owner.log.events.back(), "selectTrack:system_audio");

    // The owner makes the track the selection: back to the tab's page.
    panel.setInputs(owner.inputs(TimelineSelection::track(TrackID::screen)));
    // The owner's tab was zoom all along, so the header goes back to that title once the selection
    // is a plain track.
    EXPECT_EQ(panel.headerTitleText(), QStringLiteral("Zoom"));
    EXPECT_FALSE(panel.closeButton()->isVisible());

    // Without an onSelectTrack the button does nothing.
    auto inputs = owner.inputs(TimelineSelection::annotation(kItem));
    inputs.onSelectTrack = {};
    panel.setInputs(inputs);
    // Called directly instead of by a click, to reach the path with an empty callback; the log
    // must stay at the two earlier events.
    panel.closeItemEditor();
    EXPECT_EQ(owner.log.events.size(), 2u);
}

TEST(InspectorPanelTest, ContentIsKeptUntilTabSelectionKindOrItemChanges)
{
    Owner owner;
    InspectorPanel panel(owner.inputs(std::nullopt));
    panel.show();
    // Kept to compare by address: the same pointer later means that the widget, with its focus and
    // half-typed text, was not rebuilt.
    InspectorContent* page = panel.content();
    ASSERT_NE(page, nullptr);
    // Nothing, a track and a keystroke all show the same tab page.
    panel.setInputs(owner.inputs(TimelineSelection::track(TrackID::camera)));
    panel.setInputs(owner.inputs(TimelineSelection::keystroke(kItem)));
    EXPECT_EQ(panel.content(), page);

    panel.setInputs(owner.inputs(TimelineSelection::subtitle(kItem)));
    InspectorContent* editor = panel.content();
    EXPECT_NE(editor, page);
    EXPECT_EQ(editor->objectName(), QStringLiteral("subtitleEditor"));
    panel.setInputs(owner.inputs(TimelineSelection::subtitle(kItem)));
    EXPECT_EQ(panel.content(), editor);
    // The kind is the same but the id differs, which has to give a new editor. The later
    // annotation case keeps the id and changes the kind, with the same result.
    panel.setInputs(owner.inputs(TimelineSelection::subtitle(kOther)));
    EXPECT_NE(panel.content(), editor);
    InspectorContent* second = panel.content();
    panel.setInputs(owner.inputs(TimelineSelection::annotation(kOther)));
    EXPECT_NE(panel.content(), second);

    owner.tab = InspectorTab::draw;
    panel.setInputs(owner.inputs(std::nullopt));
    auto* drawPage = qobject_cast<InspectorTabPage*>(panel.content());
    ASSERT_NE(drawPage, nullptr);
    EXPECT_EQ(drawPage->tab(), InspectorTab::draw);
}

TEST(InspectorPanelTest, PagesHoldTheirSections)
{
    struct Case {
        InspectorTab tab;
        QStringList sections;
        QStringList pieces;
    };
    const Case cases[] = {
        { InspectorTab::screen, { "Canvas", "Crop" }, { "canvasSectionContent", "cropSectionContent" } },
        { InspectorTab::camera, { "Background", "Frame" }, { "cameraBackgroundControls", "cameraFrameControls" } },
        { InspectorTab::cursor, { "Clicks", "Cursor" }, { "clickIndicatorControls", "cursorControls" } },
        { InspectorTab::keystrokes, { "Sounds", "Overlay" }, { "keystrokeSoundControls", "keystrokeOverlayControls" } },
        { InspectorTab::subtitles, { "Subtitles" }, { "subtitlesPageControls" } },
        { InspectorTab::zoom, {}, { "zoomPageControls" } },
        { InspectorTab::draw, { "Annotations" }, { "annotationToolControls" } },
        { InspectorTab::speed, {}, { "speedPageControls" } },
    };
    // Pages are built without a panel. The audio tab is missing from the table because its
    // sections depend on the tracks, which the next test supplies.
    for (const Case& c : cases) {
        InspectorTabPage page(c.tab);
        QStringList sections;
        // The page's own sections (the zoom and speed pages hold theirs inside).
        for (auto* section : page.findChildren<InspectorSection*>(Qt::FindDirectChildrenOnly))
            sections.append(section->title());
        EXPECT_EQ(sections, c.sections);
        QStringList pieces;
        for (auto* piece : page.pieces())
            pieces.append(piece->objectName());
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST(InspectorPanelTest, AudioPageHasOneSectionPerAudioTrack)
{
    Owner owner;
    owner.tab = InspectorTab::audio;
    auto inputs = owner.inputs(std::nullopt);
    InspectorPanel panel(inputs);
    auto* page = qobject_cast<InspectorTabPage*>(panel.content());
    ASSERT_NE(page, nullptr);
    // With no tracks handed over there is nothing to build a section for, yet the page itself
    // exists.
    EXPECT_TRUE(page->pieces().empty());
    EXPECT_EQ(panel.headerTitleText(), QStringLiteral("Audio"));

    auto track = [](TrackID id, TrackState::TrackType type) {
        TrackState t;
        t.id = id;
        t.type = type;
        return t;
    };
    inputs.tracks = { track(TrackID::screen, TrackState::TrackType::video),
        track(TrackID::mic, TrackState::TrackType::audio), track(TrackID::systemAudio, TrackState::TrackType::audio) };
    panel.setInputs(inputs);
    // Two of the three tracks are audio, so two pieces are expected. The page pointer from before
    // is used again, because new tracks must not replace the page.
    ASSERT_EQ(page->pieces().size(), 2u);
    const auto sections = page->pieces();
    // Comparing the lists of pointers afterwards shows that the pieces were updated in place;
    // rebuilding them would cut off a drag in progress.
    inputs.tracks[1].volume = 0.5; // a value change keeps the sections
    panel.setInputs(inputs);
    EXPECT_EQ(page->pieces(), sections);
}
