// What the bar and its menus show for each state of the recorder: labels,
// display names, tiles, and the rows of the four menus.
#include <gtest/gtest.h>

#include "RecorderUI/RecordingBarModel.h"

using namespace RecordingBarModel;

namespace {

// Sets just the id, name and frame, which are what the labels and menu rows here are built from;
// the remaining fields keep their defaults. The name may be empty, as in the lookup of display 9
// below.
DisplayInfo display(uint32_t id, QString name, QRectF frame)
{
    DisplayInfo d;
    d.id = id;
    d.name = std::move(name);
    d.frame = frame;
    return d;
}

// The id is fixed at 5 because the label is made from the application name and the title alone.
// Either may be empty, and the label tests rely on that to reach the fallbacks.
WindowInfo window(QString app, QString title)
{
    WindowInfo w;
    w.id = 5;
    w.applicationName = std::move(app);
    w.title = std::move(title);
    return w;
}

// Flattens a menu to one string per row, so that a whole menu, its order and its dividers
// included, can be compared in a single expectation. A divider becomes "---" whatever its text.
// Kind, id, symbol and check state are lost here, so the tests look at those on the menu itself.
std::vector<QString> texts(const Menu& menu)
{
    std::vector<QString> out;
    for (const MenuRow& row : menu)
        out.push_back(row.kind == MenuRow::Kind::divider ? QStringLiteral("---") : row.text);
    return out;
}

// The two displays stand side by side: the second starts at x = 2560, where the first ends. Name,
// origin and size all differ, so neither can be taken for the other by name or by frame.
const DisplayInfo kMain = display(1, QStringLiteral("DP-1"), QRectF(0, 0, 2560, 1440));
const DisplayInfo kSecond = display(2, QStringLiteral("HDMI-1"), QRectF(2560, 0, 1920, 1080));
// Lists a screen for kMain alone. kSecond then matches neither by name nor by frame, which is what
// brings out its numbered fallback name.
const QList<ScreenName> kScreens { { QStringLiteral("DP-1"), QStringLiteral("DELL U2720Q"),
    QRectF(0, 0, 2560, 1440) } };

} // namespace

TEST(RecordingBarLabels, DisplayLabelAndNames)
{
    const std::vector<DisplayInfo> both { kMain, kSecond };
    // A single display reads "Full Screen" although a screen with a proper name matches it; the
    // name is used once there are several displays to tell apart and one is selected.
    EXPECT_EQ(displayLabel({ kMain }, kMain, kScreens), QStringLiteral("Full Screen"));
    EXPECT_EQ(displayLabel(both, std::nullopt, kScreens), QStringLiteral("Full Screen"));
    EXPECT_EQ(displayLabel(both, kMain, kScreens), QStringLiteral("DELL U2720Q"));
    // No screen matches the second display: named by its place in the list.
    EXPECT_EQ(displayLabel(both, kSecond, kScreens), QStringLiteral("Display 2"));
    // Display 9 is not in the list and matches no screen, so it has no place to be numbered by;
    // the result is still "Display 1" rather than a zero or an empty name.
    EXPECT_EQ(displayName(display(9, {}, QRectF(0, 0, 1, 1)), both, kScreens), QStringLiteral("Display 1"));
    // The row name adds the frame's width and height with a plain letter x, while the area label
    // below uses the multiplication sign U+00D7. The expected strings must keep the two apart.
    EXPECT_EQ(displayRowName(kSecond, both, kScreens), QStringLiteral("Display 2 (1920x1080)"));
    EXPECT_EQ(displayRowName(kMain, both, kScreens), QStringLiteral("DELL U2720Q (2560x1440)"));
    // A screen matches by its frame when the names differ.
    const QList<ScreenName> byFrame { { QStringLiteral("screen"), QStringLiteral("Built-in"),
        QRectF(2560, 0, 1920, 1080) } };
    EXPECT_EQ(displayName(kSecond, both, byFrame), QStringLiteral("Built-in"));
}

TEST(RecordingBarLabels, WindowAndAreaLabels)
{
    EXPECT_EQ(
        windowLabel(window(QStringLiteral("Editor"), QStringLiteral("Report"))), QStringLiteral("Editor - Report"));
    EXPECT_EQ(windowLabel(window(QStringLiteral("Editor"), QString())), QStringLiteral("Editor"));
    // An empty application name turns into "Unknown", while an empty title drops the " - " along
    // with it. The two rules are independent, which gives "Unknown - Report" in the next case.
    EXPECT_EQ(windowLabel(window(QString(), QString())), QStringLiteral("Unknown"));
    EXPECT_EQ(windowLabel(window(QString(), QStringLiteral("Report"))), QStringLiteral("Unknown - Report"));
    // Fractions are cut off, not rounded: 800.9 gives 800 and 450.2 gives 450. The origin (10, 10)
    // does not appear in the label.
    EXPECT_EQ(areaLabel(QRectF(10, 10, 800.9, 450.2)), QStringLiteral("Area (800\u00D7450)"));
}

// One set of values is carried through the whole test and changed step by step, so each
// expectation depends on the assignments above it. In a Tile the icon and label come first, then
// whether the tile is on, then whether it needs a permission.
TEST(RecordingBarTiles, LooksFollowTheRecorder)
{
    RecorderValues v;
    v.hasPermission = false;
    EXPECT_EQ(sourceTile(v, QStringLiteral("Full Screen"), QStringLiteral("ignored")),
        (Tile { QStringLiteral("display"), QStringLiteral("Full Screen"), true, true }));
    v.hasPermission = true;
    v.target = Target::window;
    EXPECT_EQ(sourceTile(v, QStringLiteral("Full Screen"), QStringLiteral("Editor")),
        (Tile { QStringLiteral("macwindow"), QStringLiteral("Editor"), true, false }));
    v.target = Target::area;
    EXPECT_EQ(sourceTile(v, QStringLiteral("Full Screen"), QStringLiteral("Area (800\u00D7450)")).icon,
        QStringLiteral("rectangle.dashed.badge.record"));
    // Back on the whole display, the tile takes the display label and leaves the area label
    // unused. For a window or an area it is the third argument that supplies the label.
    v.target = Target::wholeDisplay;
    EXPECT_EQ(sourceTile(v, QStringLiteral("DELL"), QStringLiteral("Area")).label, QStringLiteral("DELL"));

    // A camera selected while the camera is off still reads "Camera".
    v.selectedCamera = CameraDevice { QStringLiteral("c1"), QStringLiteral("FaceTime HD"), QStringLiteral("c1"), true };
    EXPECT_EQ(cameraTile(v), (Tile { QStringLiteral("camera"), QStringLiteral("Camera"), false, false }));
    v.recordCamera = true;
    EXPECT_EQ(cameraTile(v), (Tile { QStringLiteral("camera"), QStringLiteral("FaceTime HD"), true, false }));

    v.selectedMicrophone = AudioInputDevice { 1, QStringLiteral("USB Mic"), QStringLiteral("usb"), false };
    // The microphone follows the camera's rule that a selected device is not named while switched
    // off, but its icon changes as well, from "mic.slash" to "mic". The camera icon is the same in
    // both states.
    EXPECT_EQ(microphoneTile(v), (Tile { QStringLiteral("mic.slash"), QStringLiteral("Microphone"), false, false }));
    v.recordMicrophone = true;
    EXPECT_EQ(microphoneTile(v), (Tile { QStringLiteral("mic"), QStringLiteral("USB Mic"), true, false }));
    // Switched on with no device selected, the tile falls back to the generic word instead of an
    // empty label.
    v.selectedMicrophone.reset();
    EXPECT_EQ(microphoneTile(v).label, QStringLiteral("Microphone"));

    EXPECT_EQ(
        systemAudioTile(v), (Tile { QStringLiteral("speaker.slash"), QStringLiteral("System Audio"), false, false }));
    v.recordSystemAudio = true;
    EXPECT_EQ(systemAudioTile(v).icon, QStringLiteral("speaker.wave.2"));

    // Keystrokes off never show the badge, even without accessibility.
    v.hasAccessibilityPermission = false;
    EXPECT_EQ(keystrokesTile(v),
        (Tile { QStringLiteral("keyboard.badge.ellipsis"), QStringLiteral("Keystrokes"), false, false }));
    // The badge needs both conditions: keystrokes switched on and accessibility missing. Granting
    // accessibility two lines below clears it while keystrokes stay on.
    v.recordKeystrokes = true;
    EXPECT_EQ(keystrokesTile(v), (Tile { QStringLiteral("keyboard"), QStringLiteral("Keystrokes"), true, true }));
    v.hasAccessibilityPermission = true;
    EXPECT_FALSE(keystrokesTile(v).needsPermission);
}

TEST(CaptureTargetMenu, RowsPerState)
{
    const QString grant = QStringLiteral("Grant Screen Recording Permission...");
    // This local string hides the helper function window() for the rest of the test.
    const QString window = QStringLiteral("Select Window...");
    const QString list = QStringLiteral("Select Window from List...");
    const QString area = QStringLiteral("Select Area...");
    const QString full = QStringLiteral("Switch to Full Screen");
    const QString d = QStringLiteral("---");
    struct Case {
        const char* name;
        RecorderValues values;
        std::vector<QString> rows;
    };
    // The other states are copies with one or two fields changed. The order of the copies matters:
    // areaMode is taken from twoDisplays and so inherits kSecond as its selected display, which
    // the checkmark expectations below depend on.
    RecorderValues oneDisplay;
    oneDisplay.hasPermission = true;
    oneDisplay.availableDisplays = { kMain };
    oneDisplay.selectedDisplay = kMain;
    RecorderValues noPermission = oneDisplay;
    noPermission.hasPermission = false;
    RecorderValues twoDisplays = oneDisplay;
    twoDisplays.availableDisplays = { kMain, kSecond };
    twoDisplays.selectedDisplay = kSecond;
    RecorderValues windowMode = oneDisplay;
    windowMode.target = Target::window;
    RecorderValues areaMode = twoDisplays;
    areaMode.target = Target::area;
    // Display rows appear from two displays on, the permission row goes in front of everything,
    // and "Switch to Full Screen" closes the menu when a window or an area is the target. Area
    // mode with two displays thus has nine rows: two displays, a divider, two window rows, a
    // divider, the area row, a divider and the way back.
    const Case cases[] = {
        { "one display", oneDisplay, { window, list, d, area } },
        { "no permission", noPermission, { grant, d, window, list, d, area } },
        { "two displays", twoDisplays,
            { QStringLiteral("DELL U2720Q (2560x1440)"), QStringLiteral("Display 2 (1920x1080)"), d, window, list, d,
                area } },
        { "window mode", windowMode, { window, list, d, area, d, full } },
        { "area mode", areaMode,
            { QStringLiteral("DELL U2720Q (2560x1440)"), QStringLiteral("Display 2 (1920x1080)"), d, window, list, d,
                area, d, full } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(captureTargetMenu(c.values, kScreens)), c.rows) << c.name;

    // The checkmark follows the selected display, in area mode too.
    const Menu menu = captureTargetMenu(areaMode, kScreens);
    // With permission held and two displays, rows 0 and 1 are the displays in list order. The id
    // of such a row is the display's number as text, "2" for kSecond.
    EXPECT_FALSE(menu[0].on);
    EXPECT_TRUE(menu[1].on);
    EXPECT_EQ(menu[1].id, QStringLiteral("2"));
    EXPECT_EQ(menu[0].kind, MenuRow::Kind::check);
    // Without a selected display no row may be checked, so the first display is not marked as a
    // default.
    RecorderValues noneSelected = twoDisplays;
    noneSelected.selectedDisplay.reset();
    for (const MenuRow& row : captureTargetMenu(noneSelected, kScreens))
        EXPECT_FALSE(row.on);
    EXPECT_EQ(captureTargetMenu(noPermission, kScreens)[0].symbol, QStringLiteral("exclamationmark.triangle"));
}

TEST(DeviceMenus, LidRulesRowsAndPermission)
{
    const Device builtIn { QStringLiteral("b"), QStringLiteral("FaceTime HD Camera"), true };
    const Device external { QStringLiteral("e"), QStringLiteral("Logitech BRIO"), false };
    const QString d = QStringLiteral("---");
    const DeviceMenuTexts& t = cameraTexts();
    struct Case {
        const char* name;
        DeviceMenuValues values;
        std::vector<QString> rows;
        std::optional<QString> checked;
    };
    // Permission defaults to granted, so a case that wants it refused has to say so. The advice
    // text is not a parameter and is set afterwards on refusedWithAdvice.
    auto values = [](std::vector<Device> devices, bool lid, bool cleared, std::optional<QString> selected,
                      bool permission = true) {
        DeviceMenuValues v;
        v.devices = std::move(devices);
        v.lidClosed = lid;
        v.clearedByLid = cleared;
        v.selectedIdentity = std::move(selected);
        v.hasPermission = permission;
        return v;
    };
    const QString kAdvice
        = QStringLiteral("Your user may not open /dev/video0: add it to the group \u201Cvideo\u201D.");
    DeviceMenuValues refusedWithAdvice = values({}, false, false, std::nullopt, false);
    refusedWithAdvice.permissionAdvice = kAdvice;
    // A closed lid takes the built-in camera out of the list. If the lid also cleared the
    // selection, a notice asks for an external camera; with no external one, the notice says so
    // instead. The segmentation row appears when at least one device is listed. The permission row
    // comes last, and advice, when given, takes the place of "No camera connected" directly above
    // it.
    const Case cases[] = {
        { "lid closed, only built-in", values({ builtIn }, true, false, std::nullopt),
            { QStringLiteral("Camera"), d,
                QStringLiteral("No external camera connected \u2014 open the lid or connect one.") },
            std::nullopt },
        { "lid closed, cleared", values({ builtIn, external }, true, true, std::nullopt),
            { QStringLiteral("Camera"), d, QStringLiteral("Lid closed \u2014 pick an external camera."), d,
                QStringLiteral("Logitech BRIO"), d, QStringLiteral("Real-time segmentation") },
            std::nullopt },
        { "lid closed, external selected", values({ builtIn, external }, true, false, QStringLiteral("e")),
            { QStringLiteral("Camera"), d, QStringLiteral("Logitech BRIO"), d,
                QStringLiteral("Real-time segmentation") },
            QStringLiteral("e") },
        // No camera at all: said so, with the lid open or closed.
        { "no camera", values({}, false, false, std::nullopt),
            { QStringLiteral("Camera"), d, QStringLiteral("No camera connected") }, std::nullopt },
        { "lid closed, no camera", values({}, true, false, std::nullopt),
            { QStringLiteral("Camera"), d, QStringLiteral("No camera connected") }, std::nullopt },
        { "no camera but cleared", values({}, true, true, std::nullopt),
            { QStringLiteral("Camera"), d,
                QStringLiteral("No external camera connected \u2014 open the lid or connect one.") },
            std::nullopt },
        { "lid open", values({ builtIn, external }, false, false, QStringLiteral("b"), false),
            { QStringLiteral("Camera"), d, QStringLiteral("FaceTime HD Camera"), QStringLiteral("Logitech BRIO"), d,
                QStringLiteral("Real-time segmentation"), d, QStringLiteral("Grant Camera Permission...") },
            QStringLiteral("b") },
        { "refused, with what to do here", refusedWithAdvice,
            { QStringLiteral("Camera"), d, kAdvice, QStringLiteral("Grant Camera Permission...") }, std::nullopt },
    };
    for (const Case& c : cases) {
        const Menu menu = deviceMenu(t, c.values);
        EXPECT_EQ(texts(menu), c.rows) << c.name;
        // Looks at check rows alone, since the toggle in the first row can be on too without being
        // a device. It stays empty when no device is checked, which the cases expect as nullopt.
        std::optional<QString> checked;
        for (const MenuRow& row : menu)
            if (row.kind == MenuRow::Kind::check && row.on)
                checked = row.id;
        EXPECT_EQ(checked, c.checked) << c.name;
    }
}

TEST(DeviceMenus, MicrophoneMenuReadsTheRecorder)
{
    RecorderValues v;
    v.recordMicrophone = true;
    v.echoCancellation = true;
    v.hasMicrophonePermission = true;
    // Two devices with the same name: both listed, only the selected one checked.
    v.availableMicrophones = { AudioInputDevice { 1, QStringLiteral("USB Mic"), QStringLiteral("a"), false },
        AudioInputDevice { 2, QStringLiteral("USB Mic"), QStringLiteral("b"), false } };
    // The two devices differ by identity, "a" and "b", not by name. Selecting the second must
    // check row 3 and leave row 2 unchecked; a comparison by name would check both.
    v.selectedMicrophone = v.availableMicrophones[1];
    const Menu menu = microphoneMenu(v, false);
    // The size is asserted before the rows are indexed, because the expectations below read up to
    // row 5. The toggle is row 0, the devices are rows 2 and 3, and echo cancellation is row 5.
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].kind, MenuRow::Kind::toggle);
    EXPECT_TRUE(menu[0].on);
    EXPECT_FALSE(menu[2].on);
    EXPECT_TRUE(menu[3].on);
    EXPECT_EQ(menu[5].text, QStringLiteral("Echo cancellation"));
    EXPECT_EQ(menu[5].kind, MenuRow::Kind::miniToggle);
    EXPECT_TRUE(menu[5].on);
    // With the lid closed and the selection cleared by it, the notice takes row 2, where the first
    // device stood before.
    v.clamshellClearedMic = true;
    EXPECT_EQ(microphoneMenu(v, true)[2].text, QStringLiteral("Lid closed \u2014 pick an external mic."));
}

TEST(SettingsMenu, RowsBySignInAndUpdater)
{
    const QString d = QStringLiteral("---");
    // The first argument is being signed in, the second having an updater. Signing in replaces one
    // row with three, and without an updater the update row goes while the dividers around that
    // group stay.
    EXPECT_EQ(texts(settingsMenu(false, true)),
        (std::vector<QString> { QStringLiteral("Sign In..."), d, QStringLiteral("Keyboard Shortcuts"),
            QStringLiteral("Check for Updates..."), d, QStringLiteral("Restore Default Settings") }));
    EXPECT_EQ(texts(settingsMenu(true, false)),
        (std::vector<QString> { QStringLiteral("Account..."), QStringLiteral("My Videos..."),
            QStringLiteral("Sign Out"), d, QStringLiteral("Keyboard Shortcuts"), d,
            QStringLiteral("Restore Default Settings") }));
}
