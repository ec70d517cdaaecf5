// The views the shell's windows hold, made through factories so that each
// area supplies its own: the recording view and onboarding of the recorder
// window, the editor's timeline view, the "My Videos" view and the account and
// bug-report sheets. placeholders() gives minimal stand-ins for views that
// have not been built yet.
//
// Each factory is called on the main thread and returns a new widget with
// `parent` as its parent.
#pragma once

#include <functional>

#include <QUrl>

class AccountControl;
class QWidget;
class RecorderControl;
class UpdaterViewModel;
class WindowOpener;

struct SceneContent {
    // The first-run view; `onComplete` ends onboarding for good.
    std::function<QWidget*(RecorderControl& recorder, AccountControl& account, WindowOpener& windows,
        std::function<void()> onComplete, QWidget* parent)>
        onboarding;
    // The recorder window's view after onboarding. `updater` may be null.
    std::function<QWidget*(RecorderControl& recorder, AccountControl& account, UpdaterViewModel* updater,
        WindowOpener& windows, QWidget* parent)>
        recording;
    // The editor window's root view for one session folder. It reads and
    // validates the session itself. It may retitle its window.
    std::function<QWidget*(
        const QUrl& sessionFolder, RecorderControl& recorder, WindowOpener& windows, QWidget* parent)>
        timeline;
    // The content of the "My Videos" window.
    std::function<QWidget*(AccountControl& account, QWidget* parent)> myVideos;
    // The sheets of the recorder window; `dismiss` closes the sheet.
    std::function<QWidget*(AccountControl& account, std::function<void()> dismiss, QWidget* parent)> accountSheet;
    std::function<QWidget*(AccountControl& account, std::function<void()> dismiss, QWidget* parent)> bugReportSheet;

    static SceneContent placeholders();
};
