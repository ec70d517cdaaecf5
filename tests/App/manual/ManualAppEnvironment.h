// What a hand-run screenshot program makes the whole application with: its
// settings in a scratch folder, a signed-out account whose secrets stay in
// memory, the real dialogs and placeholder scenes, no tray, and links that
// open nothing. The program installs the scenes it shows and says whether
// the onboarding comes first.
#pragma once

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "App/NorvellaApp.h"
#include "App/WidgetDialogPresenter.h"
#include "Auth/AuthManager.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FakeSecretStore.h"
#include "Platform/System/SettingsStore.h"

struct ManualAppEnvironment {
    QTemporaryDir scratch;
    SettingsStore settings { scratch.filePath(QStringLiteral("settings.conf")) };
    FakeSecretStore secrets;
    QNetworkAccessManager network;
    AuthManager account { AuthManager::Services {
        &secrets, &network, ServiceOrigins::production(), nullptr, [](const QUrl&) {}, &Clock::system(), 60000 } };
    NorvellaApp::Environment env = makeEnvironment();

private:
    NorvellaApp::Environment makeEnvironment()
    {
        NorvellaApp::Environment made;
        made.settings = &settings;
        made.timers = &TimerSource::system();
        made.dialogs = std::make_shared<WidgetDialogPresenter>();
        made.account = &account;
        made.openExternalUrl = [](const QUrl&) {};
        made.terminate = [] {};
        made.content = SceneContent::placeholders();
        made.useSystemTray = false;
        return made;
    }
};
