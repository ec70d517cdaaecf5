// A top-level window of one of the application's scenes: the recorder window
// ("Norvella"), an editor window for one session folder ("Timeline") or the
// "My Videos" window. The shell finds its windows by role, not by title, so a
// view that retitles its window (the editor names it after the session) is
// still found.
#pragma once

#include <QMainWindow>
#include <QUrl>

enum class WindowRole { recorder, editor, myVideos };

// Shows `window` (restoring it when minimised), raises it with its sheets and
// dialogs above it and gives it the keyboard, or its window-modal sheet when
// one holds it. Nothing for null.
void bringToFront(QWidget* window);

class AppWindow : public QMainWindow {
    Q_OBJECT
public:
    // `sessionFolder` only for editor windows. The window deletes itself when
    // closed.
    AppWindow(WindowRole role, const QString& title, const QUrl& sessionFolder = {});

    WindowRole role() const { return m_role; }
    QUrl sessionFolder() const { return m_sessionFolder; }
    // The editor's session folder moved (a rename): the canonical new place,
    // so that opening it fronts this window.
    void setSessionFolder(const QUrl& folder) { m_sessionFolder = folder; }

    // Replaces the window's content; the old content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return centralWidget(); }

    // A shown window that takes its content's size keeps its centre where it
    // is when the content changes that size, rather than its top-left corner
    // (where no window manager places it, the X server keeps the corner).
    void setKeepsCentreOnResize(bool keeps) { m_keepsCentreOnResize = keeps; }

signals:
    // The window was shown for the first time.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowRole m_role;
    QUrl m_sessionFolder;
    bool m_hasAppeared = false;
    bool m_keepsCentreOnResize = false;
};
