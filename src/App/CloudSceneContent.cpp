/*
 * Fills three content slots of the environment with factories that build the cloud views on
 * demand. Each factory receives the account at call time, while the network manager, timers and
 * other services are captured when install() runs, so those environment fields must be set
 * beforehand.
 */
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>

#include "App/CloudSceneContent.h"
#include "Cloud/Views/AccountModal.h"
#include "Cloud/Views/BugReportView.h"
#include "Cloud/Views/MyVideosView.h"
#include "Platform/System/Clock.h"

void CloudSceneContent::install(NorvellaApp::Environment& env, QNetworkAccessManager& network)
{
    // The captures are local copies, so the factories do not refer back to env. The network
    // manager, timers and analytics are plain pointers that the factories do not own.
    QNetworkAccessManager* shared = &network;
    TimerSource* timers = env.timers;
    Analytics* analytics = env.analytics;
    const std::function<void(const QUrl&)> openUrl = env.openExternalUrl;
    env.content.accountSheet = [](AccountControl& account, std::function<void()> dismiss, QWidget* parent) {
        return new AccountModal(account, std::move(dismiss), parent);
    };
    // A fresh Services value is built for each view and moved into it.
    env.content.myVideos = [shared, timers, openUrl](AccountControl& account, QWidget* parent) {
        MyVideosViewModel::Services services;
        services.network = shared;
        services.timers = timers;
        services.copyText = [](const QString& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
        services.openUrl = openUrl;
        return new MyVideosView(account, std::move(services), parent);
    };
    env.content.bugReportSheet
        = [shared, timers, analytics](AccountControl& account, std::function<void()> dismiss, QWidget* parent) {
              BugReportView::Services services;
              services.network = shared;
              services.timers = timers;
              services.analytics = analytics;
              const QString version = QCoreApplication::applicationVersion();
              // An empty application version leaves the field at its default rather than storing
              // an empty text.
              if (!version.isEmpty())
                  services.appVersion = version;
              services.osVersion = QSysInfo::prettyProductName();
              return new BugReportView(account, std::move(dismiss), std::move(services), parent);
          };
}
