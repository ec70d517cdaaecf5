// What views may ask of the shell's windows: the open-window action (an
// editor window for a session folder, the "My Videos" window), the
// open-previous-session panel and the recorder window's keyboard-shortcuts
// sheet. Main thread.
#pragma once

#include <QUrl>

class WindowOpener {
public:
    virtual ~WindowOpener() = default;
    // Opens the editor window of `sessionFolder` (a local folder URL), or
    // brings forward the one that already shows it.
    virtual void openEditorWindow(const QUrl& sessionFolder) = 0;
    // Opens the single "My Videos" window ("my-videos"), or brings it forward.
    virtual void openMyVideosWindow() = 0;
    // Asks for an earlier session folder and opens it; returns at once.
    virtual void openPreviousSession() = 0;
    // Presents the "Keyboard Shortcuts" sheet on the recorder window.
    virtual void presentKeyboardShortcuts() = 0;
};
