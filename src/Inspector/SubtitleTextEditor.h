// The multi-line field in which the user edits one subtitle's text. It keeps
// a working copy: while the field has the focus every change of it is sent to
// onPreview; the copy is committed once, through onCommit, when the field
// loses the focus (Tab, a click elsewhere) or the editor leaves the screen,
// and only when it differs from the baseline: the text the subtitle had when
// editing began (when the field gained the focus, or the editor came on
// screen). The model's own text is no measure: the owner shows every preview
// in it, so by the time editing ends it already reads like the field. Tab
// ends editing and is consumed (no tab character, no move to the next
// control).
//
// A press of a mouse button anywhere else in the field's window ends editing
// as leaving the field does, also on the parts of the window that take no
// focus (the timeline, the preview, the inspector's background), where the
// field would otherwise keep the keyboard and the typed text stay unsaved.
//
// A commit moves the baseline to the committed text, so focus loss and
// leaving the screen at the same moment make one commit.
//
// The model's text arrives through setInputs(): while the field has no focus
// it replaces the working copy and the baseline (without a preview); while it
// has the focus the user's working copy stays. Values set from inputs never
// report.
#pragma once

#include <functional>

#include <QWidget>

class InspectorText;
class QPlainTextEdit;
class SubtitleTextField;

class SubtitleTextEditor : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString text; // the subtitle's text as the model holds it
        std::function<void(const QString&)> onCommit; // empty: absent
        std::function<void(const QString&)> onPreview; // empty: absent
    };

    explicit SubtitleTextEditor(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

    QString localText() const { return m_localText; }
    bool isFieldFocused() const { return m_focused; }
    QPlainTextEdit* field() const;
    // Commits the working copy if it differs from the baseline; the panel
    // calls it before it removes the editor, and hiding the editor calls it.
    void commitPending();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SubtitleTextField;
    void userChanged();
    void focusChanged(bool focused);

    Inputs m_inputs;
    QString m_localText;
    QString m_baselineText;
    bool m_focused = false;
    bool m_settingText = false;
    InspectorText* m_caption = nullptr;
    SubtitleTextField* m_field = nullptr;
};
