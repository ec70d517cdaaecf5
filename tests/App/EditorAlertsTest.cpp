// The application as a returning user has it (onboarding completed in the
// settings, the recorder window holding the floating recording bar) with the
// real editor and the real alerts on the test display. A person answers each
// alert: it is activated, looked at, typed into and its button clicked with
// XTest. Every alert stays up until a button is chosen, and the button does
// its work. The alert a stop raises about its take stays above that take's
// editor, as the X server stacks them without a window manager, and answers
// the keys a person types.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "App/AppWindow.h"
#include "App/EditorSceneContent.h"
#include "App/NorvellaApp.h"
#include "App/RecorderSceneContent.h"
#include "App/ScreenRecorderControl.h"
#include "App/WidgetDialogPresenter.h"
#include "AppFakes.h"
#include "Assets/UserAssets.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Editor/TimelineView.h"
#include "Platform/System/Clock.h"
#include "Platform/System/SettingsStore.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/MicLevelBarView.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingView.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Support/FrozenFolder.h"
#include "Support/PactlModules.h"
#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "X11TestDriver.h"

namespace fs = std::filesystem;

namespace {

// Counts the hide events of the object it watches.
struct HideWatch : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            ++count;
        return false;
    }
};

// The real alerts, answered by a person: each one is activated as a click
// into it would, watched for a moment, given the planned text and closed with
// the planned button.
class PersonAtAlerts final : public DialogPresenter {
public:
    struct Answer {
        QString button;
        QString typed; // lower-case letters
    };
    struct Seen {
        QString message;
        bool stayedUp = false;
        int answer = -2;
    };

    explicit PersonAtAlerts(X11TestDriver& x11)
        : m_x11(x11)
    {
    }

    std::deque<Answer> plan;
    std::vector<Seen> seen;

    int runAlert(const AlertRequest& request, QWidget* parent) override { return present(request, nullptr, parent); }
    int runTextFieldAlert(const AlertRequest& request, QString& text, QWidget* parent) override
    {
        return present(request, &text, parent);
    }
    std::optional<QString> chooseFolder(const QString&, const QString&, QWidget*) override { return std::nullopt; }

private:
    int present(const AlertRequest& request, QString* text, QWidget* parent)
    {
        Answer answer;
        if (!plan.empty()) {
            answer = plan.front();
            plan.pop_front();
        }
        seen.push_back({ request.message });
        const std::size_t index = seen.size() - 1;
        QTimer::singleShot(0, [this, answer, index] { act(answer, index); });
        const int chosen = text ? m_real.runTextFieldAlert(request, *text, parent) : m_real.runAlert(request, parent);
        seen[index].answer = chosen;
        return chosen;
    }

    void act(const Answer& answer, std::size_t index)
    {
        QPointer<QMessageBox> box;
        if (!processEventsUntil([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box && box->isVisible();
            }))
            return;
        // Hidden even for a moment, a modal alert has ended its run without
        // an answer, whatever shows afterwards.
        HideWatch hidden;
        box->installEventFilter(&hidden);
        box->raise();
        box->activateWindow();
        m_x11.setInputFocus(static_cast<uint32_t>(box->winId()));
        m_x11.sync();
        processEventsUntil([&] { return !box || hidden.count > 0; }, 700);
        seen[index].stayedUp = box && box->isVisible() && hidden.count == 0;
        if (!seen[index].stayedUp)
            return;
        if (!answer.typed.isEmpty()) {
            auto* field = box->findChild<QLineEdit*>();
            if (!field)
                return;
            for (QChar c : answer.typed) {
                m_x11.key(c.unicode(), true);
                m_x11.key(c.unicode(), false);
            }
            m_x11.sync();
            processEventsUntil([&] { return !field || field->text() == answer.typed; });
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() != answer.button)
                continue;
            m_x11.movePointer(button->mapToGlobal(button->rect().center()));
            m_x11.click(1);
            m_x11.sync();
            processEventsUntil([&] { return !box || !box->isVisible(); });
            return;
        }
    }

    X11TestDriver& m_x11;
    WidgetDialogPresenter m_real;
};

// The real alerts, each watched from the X server while it is up: whether
// it is ever stacked under the editor window that `editor` names, and whether
// Return typed by a person, with no click into it first, answers it.
class AlertOverEditor final : public DialogPresenter {
public:
    struct Seen {
        QString message;
        QPointer<QWidget> parent;
        int looks = 0; // stacking orders read while it was up
        int underEditor = 0; // of those, with the editor above it
        uint32_t alertWindow = 0;
        uint32_t editorWindow = 0;
        uint32_t focus = 0; // where the keyboard was when Return was typed
        bool answeredByReturn = false;
        std::chrono::milliseconds answerTook { 0 };
    };

    AlertOverEditor(X11TestDriver& x11, std::function<QWidget*()> editor, std::function<bool()> editorSettled)
        : m_x11(x11)
        , m_editor(std::move(editor))
        , m_editorSettled(std::move(editorSettled))
    {
    }

    std::vector<Seen> seen;

    int runAlert(const AlertRequest& request, QWidget* parent) override
    {
        seen.push_back({ request.message, parent });
        const std::size_t index = seen.size() - 1;
        QTimer::singleShot(0, [this, index] { watch(index); });
        return m_real.runAlert(request, parent);
    }
    std::optional<QString> chooseFolder(const QString&, const QString&, QWidget*) override { return std::nullopt; }

private:
    void watch(std::size_t index)
    {
        Seen& seenNow = seen[index];
        QPointer<QMessageBox> box;
        if (!processEventsUntil([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box && box->isVisible();
            }))
            return;
        // Read until the editor has settled (its first frame shown and the
        // recorder's hiding done, which brings the editor forward again),
        // and for a second after the alert showed: what brings the editor
        // forward does so within that time.
        const auto shown = std::chrono::steady_clock::now();
        while (box && box->isVisible()
            && (!m_editorSettled() || std::chrono::steady_clock::now() - shown < std::chrono::seconds(1))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QWidget* editor = m_editor();
            if (!editor || !box)
                continue;
            seenNow.alertWindow = static_cast<uint32_t>(box->winId());
            seenNow.editorWindow = static_cast<uint32_t>(editor->winId());
            const std::vector<uint32_t> order = m_x11.stackingOrder();
            const auto alertAt = std::find(order.begin(), order.end(), seenNow.alertWindow);
            const auto editorAt = std::find(order.begin(), order.end(), seenNow.editorWindow);
            if (alertAt == order.end() || editorAt == order.end())
                continue;
            ++seenNow.looks;
            seenNow.underEditor += editorAt < alertAt;
        }
        if (!box)
            return;
        // A person types Return where the keyboard is.
        seenNow.focus = m_x11.inputFocus();
        const auto typed = std::chrono::steady_clock::now();
        m_x11.key(XK_Return, true);
        m_x11.key(XK_Return, false);
        m_x11.sync();
        // Not answered, the alert would hold the test: a hang's deadline.
        seenNow.answeredByReturn = processEventsUntil([&] { return !box || !box->isVisible(); }, 20000);
        seenNow.answerTook
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
        if (box && box->isVisible())
            box->reject();
    }

    X11TestDriver& m_x11;
    std::function<QWidget*()> m_editor;
    std::function<bool()> m_editorSettled;
    WidgetDialogPresenter m_real;
};

struct ReturningUserApp {
    explicit ReturningUserApp(X11TestDriver& x11)
        : ReturningUserApp(std::make_shared<PersonAtAlerts>(x11))
    {
    }
    explicit ReturningUserApp(std::shared_ptr<DialogPresenter> dialogs)
        : settings(home.filePath(QStringLiteral(".config/Norvella/Norvella.conf")))
        , person(std::dynamic_pointer_cast<PersonAtAlerts>(dialogs))
    {
        settings.setValue(NorvellaApp::kHasCompletedOnboardingKey, true);
        NorvellaApp::Environment env;
        env.settings = &settings;
        env.timers = &TimerSource::system();
        env.clock = &Clock::system();
        env.dialogs = std::move(dialogs);
        env.account = &account;
        env.openExternalUrl = [](const QUrl&) {};
        env.terminate = [] {};
        env.content = SceneContent::placeholders();
        env.underTestHarness = false;
        env.useSystemTray = false;
        RecorderSceneOptions options;
        options.fakeCamera = true;
        options.setUpUnderTests = true;
        env.assets = assets;
        RecorderSceneContent::install(env, options);
        EditorSceneContent::install(env, EditorSceneContent::standardSlots(env));
        app = std::make_unique<NorvellaApp>(std::move(env));
        app->start();
    }
    ScreenRecorder& recorder() { return dynamic_cast<ScreenRecorderControl&>(*app->recorder()).recorder(); }

    const PreparedCanvasRenderer::MakingsEndedAtExit rendererMakingsEnded; // goes after the app
    TestHome home;
    SettingsStore settings;
    std::shared_ptr<UserAssets> assets = std::make_shared<UserAssets>(
        AssetCatalogServices { &settings, home.filePath(QStringLiteral(".local/share/Norvella")), {}, nullptr });
    FakeAccount account;
    std::shared_ptr<PersonAtAlerts> person;
    std::unique_ptr<NorvellaApp> app;
};

} // namespace

TEST(EditorAlertsTest, AsAReturningUserEveryAlertStaysUpUntilAButtonIsChosenAndTheButtonDoesItsWork)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    ReturningUserApp f(x11);
    PersonAtAlerts& person = *f.person;
    AppWindow* recorder = f.app->recorderWindow();
    ASSERT_TRUE(recorder && qobject_cast<RecordingView*>(recorder->content())) << "a returning user's recorder";
    ASSERT_TRUE(processEventsUntil([&] { return recorder->isVisible() && RecordingView::isConfigured(recorder); }));

    const auto answered
        = [&](std::size_t count) { return processEventsUntil([&] { return person.seen.size() >= count; }); };
    const auto expectAnswered = [&](const QString& message, int button) {
        ASSERT_FALSE(person.seen.empty());
        const PersonAtAlerts::Seen& last = person.seen.back();
        EXPECT_EQ(last.message, message);
        EXPECT_TRUE(last.stayedUp) << qPrintable(message) << " vanished as it was activated";
        EXPECT_EQ(last.answer, button) << qPrintable(message);
    };

    // "About Norvella".
    person.plan = { { QStringLiteral("OK"), {} } };
    f.app->showAbout();
    ASSERT_EQ(person.seen.size(), 1u);
    expectAnswered(QStringLiteral("Norvella"), 0);

    // A session whose edit history cannot be read: the notice, once.
    const fs::path videos = fs::path(f.home.path().toStdString()) / "Videos" / "Norvella";
    const fs::path session = videos / "2026-03-01_10-15-30";
    fs::create_directories(videos / "Taken");
    fs::copy(
        fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", session, fs::copy_options::recursive);
    std::ofstream(session / "edits.json", std::ios::trunc) << "{ not json";
    person.plan = { { QStringLiteral("OK"), {} } };
    f.app->openSessionFolder(QString::fromStdString(session.string()));
    ASSERT_TRUE(answered(2));
    expectAnswered(QStringLiteral("Edit History Couldn't Be Loaded"), 0);
    ASSERT_EQ(f.app->editorWindows().size(), 1);
    auto* view = f.app->editorWindows().front()->findChild<TimelineView*>();
    ASSERT_TRUE(view);
    TimelinePlayer& player = view->player();
    ASSERT_TRUE(processEventsUntil([&] { return player.isLoaded(); }));
    EXPECT_FALSE(player.editStateRecoveryFailed()) << "OK clears the flag";
    EXPECT_FALSE(answered(3)) << "and the notice does not come back";

    // "Save Current as Preset...": the typed name is saved.
    person.plan = { { QStringLiteral("Save"), QStringLiteral("mine") } };
    view->requestSaveGlobalPreset();
    ASSERT_TRUE(answered(3));
    expectAnswered(QStringLiteral("Save Preset"), 0);
    const std::vector<GlobalPreset>& presets = f.assets->presets().globalPresets();
    EXPECT_TRUE(std::any_of(presets.begin(), presets.end(), [](const GlobalPreset& p) { return p.name == "mine"; }));

    // Ctrl+Backspace on a cut that leaves under 5 s: the warning, then "Delete".
    player.enterTrimMode();
    player.updateTrimRegion(1, 10);
    person.plan = { { QStringLiteral("Delete"), {} } };
    view->applyTrimFromKeyboard();
    ASSERT_TRUE(answered(4));
    expectAnswered(QStringLiteral("Less Than 5 Seconds Will Remain"), 0);
    EXPECT_NEAR(player.duration(), 3.5, 0.01) << "the cut is made";
    EXPECT_FALSE(player.isTrimModeActive());

    QLineEdit* title = view->titleField();
    const auto rename = [&](const QString& name) {
        title->setFocus();
        title->selectAll();
        QTest::keyClicks(title, name);
        QTest::keyClick(title, Qt::Key_Return);
    };
    const std::string folder = session.filename().string();

    // A move the folder refuses: "Couldn't Rename Project", then the name
    // the folder still has.
    {
        FrozenFolder frozen(videos);
        if (frozen.frozen) {
            person.plan = { { QStringLiteral("OK"), {} } };
            rename(QStringLiteral("Elsewhere"));
            ASSERT_TRUE(answered(5));
            expectAnswered(QStringLiteral("Couldn't Rename Project"), 0);
            EXPECT_EQ(view->sessionFolder().filename(), folder);
            EXPECT_TRUE(processEventsUntil([&] { return title->text() == QString::fromStdString(folder); }));
            EXPECT_FALSE(answered(6)) << "OK clears the error";
        } else {
            ADD_FAILURE() << "the folder cannot be made to refuse the move here";
        }
    }

    // A name that is taken: the suggestion is used.
    const std::size_t seen = person.seen.size();
    person.plan = { { QStringLiteral("Use \u201CTaken 2\u201D"), {} } };
    rename(QStringLiteral("Taken"));
    ASSERT_TRUE(answered(seen + 1));
    expectAnswered(QStringLiteral("\u201CTaken\u201D already exists"), 0);
    EXPECT_TRUE(processEventsUntil([&] { return view->sessionFolder().filename() == "Taken 2"; }));
    EXPECT_TRUE(fs::exists(videos / "Taken 2" / "session.json"));
    EXPECT_TRUE(fs::exists(videos / "Taken")) << "nothing is replaced";
}

// A take whose microphone is unplugged midway is saved with an alert saying
// so. Started and stopped with the pointer, the alert opens over the take's
// editor (its parent, so transient for it) and stays above it while the
// editor opens and is brought forward; Return, typed where the keyboard is,
// answers it.
TEST(EditorAlertsTest, TheAlertAboutATakeStaysAboveItsEditorAndHasTheKeyboard)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    PactlModules headset;
    ASSERT_TRUE(headset.load({ "module-sine-source", "source_name=usbmic", "frequency=1500" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    std::unique_ptr<ReturningUserApp> f;
    const auto editor = [&]() -> QWidget* {
        const QList<AppWindow*> editors = f->app->editorWindows();
        return editors.isEmpty() ? nullptr : editors.front();
    };
    const auto editorSettled = [&] {
        QWidget* window = editor();
        auto* view = window ? window->findChild<TimelineView*>() : nullptr;
        return view && view->player().isLoaded() && !f->app->recorderWindow()->isVisible();
    };
    auto alerts = std::make_shared<AlertOverEditor>(x11, editor, editorSettled);
    f = std::make_unique<ReturningUserApp>(alerts);
    ScreenRecorder& recorder = f->recorder();
    AppWindow* window = f->app->recorderWindow();
    ASSERT_TRUE(window && qobject_cast<RecordingView*>(window->content()));
    RecordingBarView* bar = qobject_cast<RecordingView*>(window->content())->bar();
    ASSERT_TRUE(processEventsUntil([&] {
        return bar->recordButton()->isEnabled() && window->isVisible() && RecordingView::isConfigured(window);
    }));
    recorder.refreshMicrophones();
    for (const AudioInputDevice& device : recorder.availableMicrophones())
        if (device.uid == "usbmic")
            recorder.setSelectedMicrophone(device);
    ASSERT_TRUE(recorder.selectedMicrophone() && recorder.selectedMicrophone()->uid == "usbmic");
    recorder.setRecordMicrophone(true);
    recorder.setRecordCamera(false);

    const auto clickOn = [&](QWidget* widget) {
        // Where the server has the window now, not where it was asked to go.
        ASSERT_TRUE(x11.settleQt());
        x11.movePointer(widget->mapToGlobal(widget->rect().center()));
        x11.click(1);
        x11.sync();
    };
    clickOn(bar->recordButton());
    ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::recording; }))
        << qPrintable(recorder.status());
    auto& panel = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP());
    ASSERT_TRUE(processEventsUntil([&] { return recorder.elapsedTimeString() >= QStringLiteral("00:00:01"); }));
    ASSERT_TRUE(headset.unloadAll());
    ASSERT_TRUE(processEventsUntil([&] { return panel.micLevelView() && panel.micLevelView()->isNotRecorded(); }));
    auto* stop = panel.panel()->findChild<QAbstractButton*>(QStringLiteral("stopButton"));
    ASSERT_TRUE(stop);
    clickOn(stop);

    ASSERT_TRUE(processEventsUntil([&] { return !alerts->seen.empty() && alerts->seen.front().looks > 0; }, 60000))
        << "no alert over an editor after the stop: " << qPrintable(recorder.status());
    ASSERT_TRUE(processEventsUntil([&] { return alerts->seen.front().answerTook.count() > 0; }, 60000));
    const AlertOverEditor::Seen& seen = alerts->seen.front();
    std::printf("\"%s\": read %d times, under the editor %d times; the keyboard on 0x%x (alert 0x%x, editor 0x%x); "
                "Return answered it: %s, after %lld ms\n",
        qPrintable(seen.message), seen.looks, seen.underEditor, seen.focus, seen.alertWindow, seen.editorWindow,
        seen.answeredByReturn ? "yes" : "no", static_cast<long long>(seen.answerTook.count()));
    EXPECT_EQ(seen.parent ? seen.parent->window() : nullptr, editor()) << "the alert is the editor's";
    EXPECT_EQ(seen.underEditor, 0) << "the alert went under its editor";
    EXPECT_EQ(seen.focus, seen.alertWindow) << "the keyboard is not on the alert";
    EXPECT_TRUE(seen.answeredByReturn);
}
