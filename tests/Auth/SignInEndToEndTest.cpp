// Sign-in end to end: the real account manager with the desktop keyring
// (gnome-keyring in the test's D-Bus session), the service replaced by the
// loopback fake through the settings override, a fake browser registered as
// the desktop's http handler, and the callback delivered by a second launch
// of the real `norvella` binary.
#include <memory>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "App/NorvellaApp.h"
#include "App/SheetDialog.h"
#include "Cloud/Views/AccountModal.h"
#include "Cloud/Views/SignInView.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/System/SingleInstance.h"
#include "Support/FakeHttpService.h"
#include "Support/LogCapture.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {
const QString kToken = QStringLiteral("tok-e2e-7f3a9");

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The session token in the keyring, as a person would look it up.
QString storedToken()
{
    return run(
        QStringLiteral("secret-tool"), { "lookup", "server", "digital.zarne.norvella", "user", "session_token" });
}

// A later launch of the application with `url`, while this process serves the
// single-instance socket. Its settings are this process's (TestHome).
void launchWith(const QString& url)
{
    pointAppAtLoopbackGuard(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QProcess later;
    later.start(QStringLiteral(NORVELLA_BINARY), { url });
    ASSERT_TRUE(processEventsUntil([&] { return later.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
}
} // namespace

TEST(SignInEndToEnd, TheBrowsersCallbackSignsInOnlyWithItsState)
{
    X11TestDriver driver;
    ASSERT_TRUE(driver.ok());
    TestHome home;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());

    FakeHttpService service;
    service.on("GET", "/api/auth/me",
        FakeHttpService::json(200, R"({"user":{"id":9,"email":"e2e@example.com","name":"E2E"}})"));

    // The fake browser: the desktop's http handler writes the URL it was given to a file.
    const QString opened = home.filePath(QStringLiteral("opened.txt"));
    const QString applications = home.filePath(QStringLiteral(".local/share/applications"));
    QDir().mkpath(applications);
    const QString browser = home.filePath(QStringLiteral("fake-browser.sh"));
    QFile script(browser);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile entry(applications + QStringLiteral("/fake-browser.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%1 %u\n"
                               "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                    .arg(browser)
                    .toUtf8());
    entry.close();
    for (const char* scheme : { "x-scheme-handler/http", "x-scheme-handler/https" })
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("xdg-mime"),
                { QStringLiteral("default"), QStringLiteral("fake-browser.desktop"), QString::fromLatin1(scheme) }),
            0);

    SettingsStore settings(home.filePath(QStringLiteral("Norvella.conf")));
    settings.setValue(ServiceOrigins::kApiOriginKey, service.origin());
    settings.setValue(ServiceOrigins::kWebOriginKey, service.origin());
    const LogCapture log;

    NorvellaApp::Environment env = NorvellaApp::Environment::standard(settings);
    ASSERT_EQ(env.origins.api, service.origin());
    AccountControl& account = *env.account;
    const auto makeSheet = env.content.accountSheet;
    NorvellaApp app(std::move(env));

    const QString folder = SingleInstance::runtimeFolder();
    std::unique_ptr<QLockFile> lock = SingleInstance::tryBecomePrimary(folder);
    ASSERT_TRUE(lock);
    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(SingleInstance::socketPath(folder)));
    QObject::connect(&server, &SingleInstanceServer::argumentsReceived, &app, [&app](const QStringList& arguments) {
        app.handleLaunchArguments(arguments, NorvellaApp::LaunchOrigin::laterLaunch);
    });

    // "Sign In" pressed on the account sheet hands the login page to the browser.
    QWidget window;
    window.resize(480, 420);
    window.show();
    auto* sheet = new SheetDialog(&window, QStringLiteral("Account"),
        [&](std::function<void()> dismiss, QWidget* parent) { return makeSheet(account, std::move(dismiss), parent); });
    sheet->open();
    processEventsUntil([&] { return sheet->isVisible(); });
    QPushButton* signIn = static_cast<AccountModal*>(sheet->content())->signInView()->signInButton();
    // The sheet is on the screen before the pointer goes to its button, and
    // the pointer is there before the press.
    ASSERT_TRUE(driver.settleQt());
    const QPoint target = signIn->mapToGlobal(signIn->rect().center());
    driver.movePointer(target);
    ASSERT_TRUE(processEventsUntil([&] { return QCursor::pos() == target; }));
    driver.click(1);
    driver.sync();
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo(opened).size() > 0; }, 20000));
    QFile openedFile(opened);
    ASSERT_TRUE(openedFile.open(QIODevice::ReadOnly));
    const QUrl login(QString::fromUtf8(openedFile.readAll()).trimmed());
    EXPECT_EQ(login.toString(QUrl::RemoveQuery), service.origin() + QStringLiteral("/auth/login"));
    const QString state = QUrlQuery(login).queryItemValue(QStringLiteral("state"));
    ASSERT_EQ(state.size(), 32);

    // A callback with another state does nothing. The account manager says
    // so as it drops it.
    const auto ignored = [&] { return log.texts().filter(QStringLiteral("Ignoring a sign-in callback")).size(); };
    launchWith(QStringLiteral("norvella://auth?token=") + kToken + QStringLiteral("x&state=0000"));
    ASSERT_TRUE(processEventsUntil([&] { return ignored() == 1; }));
    EXPECT_EQ(service.requestCount(), 0u);

    // The browser's callback signs in: the token goes to the keyring and to the service.
    launchWith(QStringLiteral("norvella://auth?token=") + kToken + QStringLiteral("&state=") + state);
    ASSERT_TRUE(processEventsUntil([&] { return account.isAuthenticated(); }, 20000));
    const auto checks = service.requests("GET", "/api/auth/me");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(storedToken(), kToken);

    // The same state again does nothing.
    launchWith(QStringLiteral("norvella://auth?token=other&state=") + state);
    ASSERT_TRUE(processEventsUntil([&] { return ignored() == 2; }));
    EXPECT_EQ(service.requests("GET", "/api/auth/me").size(), 1u);
    EXPECT_EQ(storedToken(), kToken);

    account.signOut();
    ASSERT_TRUE(processEventsUntil([] { return storedToken().isEmpty(); }));
    for (const QString& line : log.texts())
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
    delete sheet;
}
