// The content of the "My Videos" window: the sign-in prompt while signed
// out; otherwise the user's uploaded videos with a storage header, each row
// offering "Copy Link", "Open in Browser" and "Delete" (after a confirmation
// alert). Archived videos are dimmed and offer only "Delete". It owns its
// MyVideosViewModel, loads the list when shown while signed in and whenever
// the user signs in, and updates in place from the model. "No Videos" is
// shown only for a list the service returned empty: a load that failed with
// nothing listed shows its error and "Try Again", which loads again. Main
// thread.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Cloud/AccountControl.h"
#include "Cloud/Views/MyVideosViewModel.h"

class QLabel;

class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SignInView;
class StorageBar;

class MyVideosView : public QWidget {
public:
    enum class State { signedOut, loading, empty, list, failed };

    MyVideosView(AccountControl& account, MyVideosViewModel::Services services, QWidget* parent = nullptr);

    MyVideosViewModel& model() const { return *m_model; }
    State state() const { return m_state; }
    StorageBar* storageBar() const { return m_bar; }
    QLabel* usageText() const { return m_usage; }
    // The error and the button of the failed state.
    QLabel* failedText() const { return m_failedText; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    // The row widget of a video; null when it is not listed.
    QWidget* row(const QString& videoId) const;
    // A button of a row by its text ("Copy Link", "Copied!", "Open in Browser", "Delete").
    QPushButton* rowButton(const QString& videoId, const QString& text) const;
    // The confirmation alert while it is shown.
    QMessageBox* deleteAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void refreshCopied();
    void presentDeleteAlert();
    QWidget* makeRow(const VideoItem& video);

    QPointer<AccountControl> m_account;
    MyVideosViewModel* m_model = nullptr;
    State m_state = State::signedOut;
    bool m_shown = false;
    QStackedLayout* m_pages = nullptr;
    SignInView* m_signIn = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QWidget* m_failed = nullptr;
    QLabel* m_failedIcon = nullptr;
    QLabel* m_failedText = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QWidget* m_list = nullptr;
    StorageBar* m_bar = nullptr;
    QLabel* m_usage = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QLabel* m_error = nullptr;
    QPointer<QMessageBox> m_alert;
};
