/*
 * Turns a snapshot of recorder values into plain descriptions: labels, tiles and lists of menu
 * rows. Nothing here keeps state apart from the constant text tables, so equal inputs give equal
 * results that callers can compare with ==. The camera and microphone menus are first reduced to a
 * common DeviceMenuValues and then built by one function, deviceMenu(). Rows carry ids instead of
 * callbacks, and whoever shows the menu maps an id back to an action, a display or a device.
 */
#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "RecorderUI/RecordingBarModel.h"

namespace RecordingBarModel {

namespace {

// The name is tried first, then the frame. An empty display name is not compared, as it would
// match a screen that has no name either; differing names still match when both cover the same
// rectangle.
bool matches(const ScreenName& screen, const DisplayInfo& display)
{
    if (!display.name.isEmpty() && screen.name == display.name)
        return true;
    return screen.geometry == display.frame;
}

// Fractions are cut, not rounded: 1706.67 x 960 reads " (1706x960)".
QString sizeSuffix(const DisplayInfo& display)
{
    return QStringLiteral(" (%1x%2)")
        .arg(qint64(std::trunc(display.frame.width())))
        .arg(qint64(std::trunc(display.frame.height())));
}

bool isMode(const RecorderValues& values, Target target)
{
    return values.target == target;
}

MenuRow action(const QString& text, const QString& symbol, const QString& id)
{
    return { MenuRow::Kind::action, text, symbol, false, id };
}

} // namespace

// Avoids saying the maker twice: maker "Acme" with model "ACME P27" gives "ACME P27", while model
// "P27" gives "Acme P27". Without a model the output name is used, even if a maker is known, and a
// null screen gives an empty string.
QString localizedName(const QScreen* screen)
{
    if (!screen)
        return {};
    const QString model = screen->model().trimmed();
    if (model.isEmpty())
        return screen->name();
    const QString maker = screen->manufacturer().trimmed();
    return maker.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive) ? model : maker + u' ' + model;
}

QList<ScreenName> currentScreens()
{
    QList<ScreenName> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({ screen->name(), localizedName(screen), QRectF(screen->geometry()) });
    return screens;
}

// With a single display its name would tell the user nothing, so the generic label is used.
QString displayLabel(const std::vector<DisplayInfo>& available, const std::optional<DisplayInfo>& selected,
    const QList<ScreenName>& screens)
{
    if (available.size() < 2 || !selected)
        return kFullScreen;
    return displayName(*selected, available, screens);
}

// The first screen in list order that matches wins, so for mirrored screens with equal frames the
// order of `screens` can decide the name.
QString displayName(
    const DisplayInfo& display, const std::vector<DisplayInfo>& available, const QList<ScreenName>& screens)
{
    for (const ScreenName& screen : screens)
        if (matches(screen, display))
            return screen.localizedName;
    size_t position = 0;
    for (size_t i = 0; i < available.size(); ++i) {
        if (available[i].id == display.id) {
            position = i;
            break;
        }
    }
    // The third entry has position 2 and reads "Display 3". A display that is not in the list
    // leaves position at 0 and reads "Display 1".
    return QStringLiteral("Display %1").arg(position + 1);
}

QString displayRowName(
    const DisplayInfo& display, const std::vector<DisplayInfo>& available, const QList<ScreenName>& screens)
{
    return displayName(display, available, screens) + sizeSuffix(display);
}

QString windowLabel(const WindowInfo& window)
{
    QString label = window.applicationName.isEmpty() ? QStringLiteral("Unknown") : window.applicationName;
    if (!window.title.isEmpty())
        label += QStringLiteral(" - ") + window.title;
    return label;
}

QString areaLabel(const QRectF& rect)
{
    return QStringLiteral("Area (%1\u00D7%2)")
        .arg(qint64(std::trunc(rect.width())))
        .arg(qint64(std::trunc(rect.height())));
}

// The tile is active whatever the target, since some source is selected at all times; a missing
// screen permission shows as a mark on it. Only the whole-display case ignores
// `captureSourceLabel`, so a stale value there does no harm.
Tile sourceTile(const RecorderValues& values, const QString& displayLabel, const QString& captureSourceLabel)
{
    Tile tile;
    tile.active = true;
    tile.needsPermission = !values.hasPermission;
    if (isMode(values, Target::window)) {
        tile.icon = QStringLiteral("macwindow");
        tile.label = captureSourceLabel;
    } else if (isMode(values, Target::area)) {
        tile.icon = QStringLiteral("rectangle.dashed.badge.record");
        tile.label = captureSourceLabel;
    } else {
        tile.icon = QStringLiteral("display");
        tile.label = displayLabel;
    }
    return tile;
}

// The camera's name appears only while recording it is switched on; a camera that is selected but
// switched off reads "Camera". The last field is false, so a missing camera permission is not
// marked on the tile but offered in the menu.
Tile cameraTile(const RecorderValues& values)
{
    const bool named = values.recordCamera && values.selectedCamera;
    return { QStringLiteral("camera"), named ? values.selectedCamera->name : QStringLiteral("Camera"),
        values.recordCamera, false };
}

// Follows the same naming rule as cameraTile(), and the symbol changes with the switch as well.
Tile microphoneTile(const RecorderValues& values)
{
    const bool named = values.recordMicrophone && values.selectedMicrophone;
    return { values.recordMicrophone ? QStringLiteral("mic") : QStringLiteral("mic.slash"),
        named ? values.selectedMicrophone->name : QStringLiteral("Microphone"), values.recordMicrophone, false };
}

Tile systemAudioTile(const RecorderValues& values)
{
    return { values.recordSystemAudio ? QStringLiteral("speaker.wave.2") : QStringLiteral("speaker.slash"),
        QStringLiteral("System Audio"), values.recordSystemAudio, false };
}

// The permission mark needs both conditions: a missing accessibility permission is of no interest
// while keystrokes are not recorded.
Tile keystrokesTile(const RecorderValues& values)
{
    return { values.recordKeystrokes ? QStringLiteral("keyboard") : QStringLiteral("keyboard.badge.ellipsis"),
        QStringLiteral("Keystrokes"), values.recordKeystrokes,
        values.recordKeystrokes && !values.hasAccessibilityPermission };
}

// Sections come in a fixed order, each optional one bringing its own divider so that none is left
// dangling: permission, displays, pickers, return to full screen.
Menu captureTargetMenu(const RecorderValues& values, const QList<ScreenName>& screens)
{
    Menu menu;
    if (!values.hasPermission) {
        menu.push_back(action(QStringLiteral("Grant Screen Recording Permission..."),
            QStringLiteral("exclamationmark.triangle"), kGrantScreenPermission));
        menu.push_back(divider());
    }
    // A single display offers no choice, so its row and divider are left out.
    if (values.availableDisplays.size() >= 2) {
        for (const DisplayInfo& display : values.availableDisplays) {
            // The checkmark follows the selected display's id alone and does not depend on the
            // current target. The id travels as decimal text, which cannot clash with the fixed
            // row ids, as those are words.
            const bool selected = values.selectedDisplay && values.selectedDisplay->id == display.id;
            menu.push_back({ MenuRow::Kind::check, displayRowName(display, values.availableDisplays, screens), {},
                selected, QString::number(display.id) });
        }
        menu.push_back(divider());
    }
    menu.push_back(action(QStringLiteral("Select Window..."), QStringLiteral("macwindow"), kSelectWindow));
    menu.push_back(
        action(QStringLiteral("Select Window from List..."), QStringLiteral("list.bullet"), kSelectWindowFromList));
    menu.push_back(divider());
    menu.push_back(action(QStringLiteral("Select Area..."), QStringLiteral("rectangle.dashed"), kSelectArea));
    // Offered only when there is something to switch back from.
    if (isMode(values, Target::window) || isMode(values, Target::area)) {
        menu.push_back(divider());
        menu.push_back(action(QStringLiteral("Switch to Full Screen"), QStringLiteral("display"), kSwitchToFullScreen));
    }
    return menu;
}

const DeviceMenuTexts& cameraTexts()
{
    // The initializers follow the field order of DeviceMenuTexts: header, option, notice with
    // devices visible, notice with none visible, permission, none connected. All are strings, so a
    // swapped pair would compile and show the wrong text.
    static const DeviceMenuTexts texts { QStringLiteral("Camera"), QStringLiteral("Real-time segmentation"),
        QStringLiteral("Lid closed \u2014 pick an external camera."),
        QStringLiteral("No external camera connected \u2014 open the lid or connect one."),
        QStringLiteral("Grant Camera Permission..."), QStringLiteral("No camera connected") };
    return texts;
}

const DeviceMenuTexts& microphoneTexts()
{
    static const DeviceMenuTexts texts { QStringLiteral("Microphone"), QStringLiteral("Echo cancellation"),
        QStringLiteral("Lid closed \u2014 pick an external mic."),
        QStringLiteral("No external mic connected \u2014 open the lid or connect one."),
        QStringLiteral("Grant Microphone Permission..."), QStringLiteral("No microphone connected") };
    return texts;
}

// Builds the menu from the header switch down: a notice, the device rows with the option switch,
// and the permission section. The header switch is there in every case; the rest depends on the
// values.
Menu deviceMenu(const DeviceMenuTexts& texts, const DeviceMenuValues& values)
{
    Menu menu;
    menu.push_back({ MenuRow::Kind::toggle, texts.header, {}, values.inputOn, kInputSwitch });
    std::vector<Device> visible;
    // Built-in devices disappear while the lid is closed, and from here on `visible` rather than
    // `devices` decides what can be picked.
    for (const Device& device : values.devices)
        if (!(device.isBuiltIn && values.lidClosed))
            visible.push_back(device);
    // True when the lid made the recorder drop its device, or when hiding built-in devices emptied
    // a list that had some. With the lid closed and one built-in camera, `devices` has 1 entry and
    // `visible` 0, so the "none visible" text is shown.
    const bool notice = values.clearedByLid || (values.lidClosed && !values.devices.empty() && visible.empty());
    if (notice) {
        menu.push_back(divider());
        menu.push_back({ MenuRow::Kind::notice, visible.empty() ? texts.noticeNoneVisible : texts.noticeSomeVisible, {},
            false, {} });
    } else if (values.devices.empty() && values.hasPermission) {
        // A bare switch would leave the person guessing why nothing is listed.
        menu.push_back(divider());
        menu.push_back({ MenuRow::Kind::notice, texts.noneConnected, {}, false, {} });
    }
    // The option switch belongs to the device list and goes away with it.
    if (!visible.empty()) {
        menu.push_back(divider());
        for (const Device& device : visible) {
            // With no selected identity no row is marked.
            const bool selected = values.selectedIdentity && *values.selectedIdentity == device.identity;
            menu.push_back({ MenuRow::Kind::check, device.name, {}, selected, device.identity });
        }
        menu.push_back(divider());
        menu.push_back({ MenuRow::Kind::miniToggle, texts.option, {}, values.optionOn, kOptionSwitch });
    }
    // Without permission the "none connected" notice above is held back, because an empty list may
    // only mean that access was refused.
    if (!values.hasPermission) {
        // There is no settings pane to send the user to: the item says what
        // to do here, and its action looks again.
        menu.push_back(divider());
        if (!values.permissionAdvice.isEmpty())
            menu.push_back({ MenuRow::Kind::notice, values.permissionAdvice, {}, false, {} });
        menu.push_back(action(texts.permission, {}, kGrantDevicePermission));
    }
    return menu;
}

// Maps the camera fields onto the shared menu values. The unique id becomes the row id, so a
// picked row can be traced back to its camera.
Menu cameraMenu(const RecorderValues& values, bool lidClosed)
{
    DeviceMenuValues v;
    v.inputOn = values.recordCamera;
    v.optionOn = values.realtimeSegmentation;
    v.clearedByLid = values.clamshellClearedCamera;
    v.hasPermission = values.hasCameraPermission;
    v.permissionAdvice = values.cameraAccessAdvice;
    v.lidClosed = lidClosed;
    for (const CameraDevice& camera : values.availableCameras)
        v.devices.push_back({ camera.uniqueID, camera.name, camera.isBuiltIn });
    if (values.selectedCamera)
        v.selectedIdentity = values.selectedCamera->uniqueID;
    return deviceMenu(cameraTexts(), v);
}

Menu microphoneMenu(const RecorderValues& values, bool lidClosed)
{
    DeviceMenuValues v;
    v.inputOn = values.recordMicrophone;
    v.optionOn = values.echoCancellation;
    v.clearedByLid = values.clamshellClearedMic;
    v.hasPermission = values.hasMicrophonePermission;
    v.permissionAdvice = values.microphoneAccessAdvice;
    v.lidClosed = lidClosed;
    for (const AudioInputDevice& microphone : values.availableMicrophones)
        v.devices.push_back({ microphone.uid, microphone.name, microphone.isBuiltIn });
    // Left unset when nothing is selected, which differs from an empty identity: that would mark a
    // device whose uid is empty.
    if (values.selectedMicrophone)
        v.selectedIdentity = values.selectedMicrophone->uid;
    return deviceMenu(microphoneTexts(), v);
}

// Signed in gives three account rows, signed out a single one. The update row is left out entirely
// without an updater, rather than shown disabled.
Menu settingsMenu(bool isAuthenticated, bool hasUpdater)
{
    Menu menu;
    if (isAuthenticated) {
        menu.push_back(action(QStringLiteral("Account..."), QStringLiteral("person.circle"), kAccount));
        menu.push_back(
            action(QStringLiteral("My Videos..."), QStringLiteral("play.rectangle.on.rectangle"), kMyVideos));
        menu.push_back(
            action(QStringLiteral("Sign Out"), QStringLiteral("rectangle.portrait.and.arrow.right"), kSignOut));
    } else {
        menu.push_back(action(QStringLiteral("Sign In..."), QStringLiteral("person.circle"), kSignIn));
    }
    menu.push_back(divider());
    menu.push_back(action(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("keyboard"), kKeyboardShortcuts));
    if (hasUpdater)
        menu.push_back(
            action(QStringLiteral("Check for Updates..."), QStringLiteral("arrow.clockwise"), kCheckForUpdates));
    menu.push_back(divider());
    menu.push_back(
        action(QStringLiteral("Restore Default Settings"), QStringLiteral("arrow.counterclockwise"), kRestoreDefaults));
    return menu;
}

} // namespace RecordingBarModel
