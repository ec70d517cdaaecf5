// The key sequences of the application's commands, shared by the menus and
// the keyboard-shortcuts sheet so that the sheet always shows the keys the
// menus really use. Command keys use Ctrl.
#pragma once

#include <QKeySequence>

namespace AppShortcuts {
inline QKeySequence newRecording()
{
    return QKeySequence(Qt::CTRL | Qt::Key_N);
}
inline QKeySequence openSession()
{
    return QKeySequence(Qt::CTRL | Qt::Key_O);
}
inline QKeySequence quit()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}
inline QKeySequence closeWindow()
{
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}
inline QKeySequence showRecorder()
{
    return QKeySequence(Qt::CTRL | Qt::Key_S);
}
inline QKeySequence exportVideo()
{
    return QKeySequence(Qt::CTRL | Qt::Key_E);
}
inline QKeySequence share()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
}
inline QKeySequence undo()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Z);
}
inline QKeySequence redo()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
}
inline QKeySequence myVideos()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
}
inline QKeySequence showFPSPreview()
{
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F);
}
inline QKeySequence keyboardShortcuts()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Slash);
}
inline QKeySequence zoomIn()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Plus);
}
inline QKeySequence zoomOut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Minus);
}
inline QKeySequence fitAll()
{
    return QKeySequence(Qt::CTRL | Qt::Key_0);
}
// Keys of the editor window, listed on the sheet.
inline QKeySequence playPause()
{
    return QKeySequence(Qt::Key_Space);
}
inline QKeySequence toggleTrimMode()
{
    return QKeySequence(Qt::CTRL | Qt::Key_B);
}
inline QKeySequence confirmTrim()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Backspace);
}
inline QKeySequence exitTrimMode()
{
    return QKeySequence(Qt::Key_Escape);
}
inline QKeySequence deleteSelection()
{
    return QKeySequence(Qt::Key_Backspace);
}
} // namespace AppShortcuts
