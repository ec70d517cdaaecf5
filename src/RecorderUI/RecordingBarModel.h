// What the recording bar and its menus show, computed from the recorder's
// values without any widget: the capture-source label and display names, the
// looks of the five source tiles, and the rows of the capture-target, camera,
// microphone and settings menus. The widgets draw these descriptions; tests
// check them directly.
#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QRectF>
#include <QString>

#include "Platform/Capture/CaptureTypes.h"
#include "Recording/Devices/AudioInputDevice.h"
#include "Recording/Devices/CameraDevice.h"

class QScreen;

namespace RecordingBarModel {

inline const QString kFullScreen = QStringLiteral("Full Screen");

// A screen as the bar names it: the name RandR gives it (matched against the
// capture layer's displays), the name shown to the user, and its frame.
struct ScreenName {
    QString name;
    QString localizedName;
    QRectF geometry; // Qt global space
};
QList<ScreenName> currentScreens();
// The name shown for a screen: its maker and model when the monitor reports
// them, else its output name.
QString localizedName(const QScreen* screen);

// The capture-source label for a whole display: "Full Screen" with fewer than
// two displays or none selected, else the selected display's name.
QString displayLabel(const std::vector<DisplayInfo>& available, const std::optional<DisplayInfo>& selected,
    const QList<ScreenName>& screens);
// A display's screen name, or "Display N" with N its position in `available`
// counted from 1 (1 when it is not in the list).
QString displayName(
    const DisplayInfo& display, const std::vector<DisplayInfo>& available, const QList<ScreenName>& screens);
// displayName() followed by " (WIDTHxHEIGHT)" in points.
QString displayRowName(
    const DisplayInfo& display, const std::vector<DisplayInfo>& available, const QList<ScreenName>& screens);
// "Editor - Report", "Editor", "Unknown - Report", "Unknown".
QString windowLabel(const WindowInfo& window);
// "Area (800×450)": width and height truncated to whole points.
QString areaLabel(const QRectF& rect);

// One tile of the bar.
struct Tile {
    QString icon;
    QString label;
    bool active = true;
    bool needsPermission = false;
    friend bool operator==(const Tile&, const Tile&) = default;
};

// What the recorder's capture mode is, as far as the bar tells them apart (no
// mode and a full-screen mode are both a whole display).
enum class Target { wholeDisplay, window, area };

// The recorder's values the tiles and menus read.
struct RecorderValues {
    Target target = Target::wholeDisplay;
    bool hasPermission = false;
    bool hasAccessibilityPermission = false;
    bool hasCameraPermission = false;
    bool hasMicrophonePermission = false;
    // What to do here when the camera or microphone is refused.
    QString cameraAccessAdvice;
    QString microphoneAccessAdvice;
    bool recordCamera = false;
    bool recordMicrophone = false;
    bool recordSystemAudio = false;
    bool recordKeystrokes = false;
    std::vector<CameraDevice> availableCameras;
    std::vector<AudioInputDevice> availableMicrophones;
    std::optional<CameraDevice> selectedCamera;
    std::optional<AudioInputDevice> selectedMicrophone;
    bool realtimeSegmentation = false;
    bool echoCancellation = false;
    bool clamshellClearedCamera = false;
    bool clamshellClearedMic = false;
    bool isRecording = false;
    std::vector<DisplayInfo> availableDisplays;
    std::optional<DisplayInfo> selectedDisplay;
};

// `displayLabel` is displayLabel() of the values; `captureSourceLabel` the
// bar's label for window and area targets.
Tile sourceTile(const RecorderValues& values, const QString& displayLabel, const QString& captureSourceLabel);
Tile cameraTile(const RecorderValues& values);
Tile microphoneTile(const RecorderValues& values);
Tile systemAudioTile(const RecorderValues& values);
Tile keystrokesTile(const RecorderValues& values);

// One row of a menu popover.
struct MenuRow {
    enum class Kind {
        action, // a plain button: symbol and text
        check, // a device or display row: a checkmark slot and the text
        toggle, // the menu's header switch
        miniToggle, // the option switch under the devices
        notice, // wrapped secondary text
        divider,
    };
    Kind kind = Kind::action;
    QString text;
    QString symbol;
    bool on = false; // check: marked; toggles: switched on
    QString id; // which action or device the row stands for
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};
using Menu = std::vector<MenuRow>;

inline MenuRow divider()
{
    return { MenuRow::Kind::divider, {}, {}, false, {} };
}

// Row ids of the fixed rows.
inline const QString kGrantScreenPermission = QStringLiteral("grantScreenPermission");
inline const QString kSelectWindow = QStringLiteral("selectWindow");
inline const QString kSelectWindowFromList = QStringLiteral("selectWindowFromList");
inline const QString kSelectArea = QStringLiteral("selectArea");
inline const QString kSwitchToFullScreen = QStringLiteral("switchToFullScreen");
inline const QString kInputSwitch = QStringLiteral("inputSwitch");
inline const QString kOptionSwitch = QStringLiteral("optionSwitch");
inline const QString kGrantDevicePermission = QStringLiteral("grantDevicePermission");
inline const QString kAccount = QStringLiteral("account");
inline const QString kSignIn = QStringLiteral("signIn");
inline const QString kMyVideos = QStringLiteral("myVideos");
inline const QString kSignOut = QStringLiteral("signOut");
inline const QString kKeyboardShortcuts = QStringLiteral("keyboardShortcuts");
inline const QString kCheckForUpdates = QStringLiteral("checkForUpdates");
inline const QString kRestoreDefaults = QStringLiteral("restoreDefaults");

// The capture-target menu; display rows carry the display id in `id`.
Menu captureTargetMenu(const RecorderValues& values, const QList<ScreenName>& screens);

// One of the two device menus.
struct DeviceMenuTexts {
    QString header;
    QString option;
    QString noticeSomeVisible;
    QString noticeNoneVisible;
    QString permission;
    QString noneConnected; // the list is empty and nothing was refused
};
const DeviceMenuTexts& cameraTexts();
const DeviceMenuTexts& microphoneTexts();
struct Device {
    QString identity; // uniqueID or uid
    QString name;
    bool isBuiltIn = false;
};
struct DeviceMenuValues {
    bool inputOn = false;
    bool optionOn = false;
    bool clearedByLid = false;
    bool hasPermission = false;
    QString permissionAdvice; // shown above the permission item
    bool lidClosed = false;
    std::vector<Device> devices;
    std::optional<QString> selectedIdentity;
};
// Device rows carry the device identity in `id`.
Menu deviceMenu(const DeviceMenuTexts& texts, const DeviceMenuValues& values);
Menu cameraMenu(const RecorderValues& values, bool lidClosed);
Menu microphoneMenu(const RecorderValues& values, bool lidClosed);

Menu settingsMenu(bool isAuthenticated, bool hasUpdater);

} // namespace RecordingBarModel
