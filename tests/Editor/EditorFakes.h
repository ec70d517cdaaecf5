// An editor window on fakes: the fake player and builder, a dialog presenter
// that records every alert and answers from a script, a manual clock for the
// badge's timers, folder moves on the real filesystem that can be told to fail,
// and a notification centre of its own.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QMainWindow>
#include <QTest>

#include "Editor/TimelineView.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FolderMover.h"
#include "Platform/System/Notifications.h"
#include "Platform/Ui/DialogPresenter.h"
#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

class RecordingDialogs final : public DialogPresenter {
public:
    struct Shown {
        AlertRequest request;
        QString startText;
    };
    std::vector<Shown> alerts;
    // Answers for the next alerts, in order; the last button (Cancel) once empty.
    std::deque<int> answers;
    // Typed into the next text-field alerts, in order.
    std::deque<QString> typed;

    int runAlert(const AlertRequest& request, QWidget*) override
    {
        alerts.push_back({ request, {} });
        return answer(request);
    }
    int runTextFieldAlert(const AlertRequest& request, QString& text, QWidget*) override
    {
        alerts.push_back({ request, text });
        if (!typed.empty()) {
            text = typed.front();
            typed.pop_front();
        }
        return answer(request);
    }
    std::optional<QString> chooseFolder(const QString&, const QString&, QWidget*) override { return std::nullopt; }

private:
    int answer(const AlertRequest& request)
    {
        if (answers.empty())
            return static_cast<int>(std::max<qsizetype>(request.buttons.size(), 1)) - 1;
        const int next = answers.front();
        answers.pop_front();
        return next;
    }
};

struct EditorHarness {
    TestServices player;
    // The real builder and preview player in place of the fakes, when set.
    std::optional<TimelinePlayerServices> realPlayer;
    RecordingDialogs dialogs;
    ManualClock clock;
    FakeFolderMover folders;
    NotificationCenter center;
    std::vector<std::tuple<QString, ScreenStyling, CameraStyling>> savedPresets;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    TimelineView* view = nullptr;

    EditorServices services()
    {
        EditorServices services;
        services.player = realPlayer ? *realPlayer : player.services();
        services.dialogs = &dialogs;
        services.timers = &clock;
        services.folders = &folders;
        services.notifications = &center;
        services.saveGlobalPreset
            = [this](const QString& name, const ScreenStyling& screen, const CameraStyling& camera,
                  const std::optional<KeystrokeOverlayStyling>&) { savedPresets.emplace_back(name, screen, camera); };
        return services;
    }

    // Opens `folder` in the window and waits until it has loaded or failed.
    TimelineView& open(const std::filesystem::path& folder)
    {
        view = new TimelineView(folder, services(), EditorSlots::standIns(), window.get());
        window->setCentralWidget(view);
        window->resize(1200, 760);
        window->show();
        window->activateWindow();
        // Without a window manager activation may never be confirmed; the
        // tests go on either way.
        static_cast<void>(QTest::qWaitForWindowActive(window.get()));
        processEventsUntil([this] { return view->player().isLoaded() || view->loadError().has_value(); });
        return *view;
    }

    QVariantMap aimedAt(QObject* target) const { return { { QStringLiteral("window"), QVariant::fromValue(target) } }; }
    void command(const QString& name) { center.post(name, aimedAt(window.get())); }
};
