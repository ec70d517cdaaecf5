// Not a test: renders the account sheet, "My Videos" and the bug-report sheet
// in their states, light and dark, to PNG files for review.
//   cloud_screenshots <output folder>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>

#include "App/AppIcon.h"
#include "Cloud/FakeAccountControl.h"
#include "Cloud/Views/AccountModal.h"
#include "Cloud/Views/BugReportView.h"
#include "Cloud/Views/MyVideosView.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/Theme.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// Set once in main before the first save(), which puts it in front of each file name.
QString g_folder;

// Writes one picture, named from folder, name and suffix: "account-error" with "-dark" becomes
// account-error-dark.png. The path is printed whether or not the image could be written.
void save(QWidget& widget, const QString& name, const QString& suffix)
{
    // The condition is never true, so the loop runs for its full limit of 150 and lets pending
    // layout and painting finish before the grab.
    processEventsUntil([] { return false; }, 150);
    const QString path = g_folder + QLatin1Char('/') + name + suffix + QStringLiteral(".png");
    widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Builds one entry of the list reply. The title goes in unescaped, and archived_at is present only
// for an archived video.
QByteArray video(const char* id, const char* title, bool archived, int views, qint64 size)
{
    return QByteArray(R"({"id":")") + id + R"(","title":")" + title + R"(","url":"https://norvella.app/v/)" + id
        + R"(","file_size":)" + QByteArray::number(size) + ","
        + (archived ? R"("archived_at":"2025-01-01T00:00:00Z",)" : "") + R"("view_count":)" + QByteArray::number(views)
        + R"(,"created_at":"2025-03-04T09:15:30Z"})";
}
} // namespace

// One service, network and clock serve the whole run, while each appearance gets its own account.
// Every sheet lives in its own block, so it is destroyed before the next one is built. The states
// are reached in a fixed order, each starting from what the step before left in the account and
// the service.
int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    // The application's icon, as the app sets it: alerts show it.
    QGuiApplication::setWindowIcon(AppIcon::icon());
    // Checked after QApplication is built, because that takes Qt's own options out of argc and
    // argv; what remains in argv[1] is the folder.
    if (argc < 2) {
        std::fprintf(stderr, "usage: cloud_screenshots <output folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);

    FakeHttpService service;
    QNetworkAccessManager network;
    ManualClock clock;
    // The three entries cover a plain video, one without a title and an archived one with no
    // views. The storage is about 91 % full (9.8 of 10.74 billion bytes).
    const QByteArray list = R"({"videos":[)" + video("a1", "Product walkthrough", false, 128, 48'200'000) + ","
        + video("a2", "", false, 1, 3'100'000) + "," + video("a3", "Old onboarding demo", true, 0, 210'000'000)
        + R"(],"storage_used":9800000000,"storage_limit":10737418240})";

    // The theme is applied before any widget of this pass exists. Dark comes last, and the block
    // after the loop relies on that.
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Theme::apply(appearance);
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        FakeAccountControl account({ service.origin(), QStringLiteral("https://norvella.app") });

        {
            AccountModal sheet(account, [] {});
            sheet.show();
            save(sheet, QStringLiteral("account-signed-out"), suffix);
            // The same sheet stays open through its three states, so the pictures also show it
            // following changes of the account.
            account.setAuthError(QStringLiteral("Could not store the sign-in (no keyring available)"));
            save(sheet, QStringLiteral("account-error"), suffix);
            account.setAuthError({});
            account.signInAs(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"));
            // 7 of 10 GiB, so the storage is shown at 70 %.
            account.setStorage(7'516'192'768, 10'737'418'240);
            save(sheet, QStringLiteral("account-signed-in"), suffix);
            account.signOut();
        }
        {
            // Copying and opening do nothing here, so the user's clipboard and browser are left
            // alone.
            const MyVideosViewModel::Services services { &network, &clock, [](const QString&) {}, [](const QUrl&) {},
                5000 };
            MyVideosView view(account, services);
            view.show();
            save(view, QStringLiteral("myvideos-signed-out"), suffix);

            // The reply has to be registered before signing in, because the view starts loading by
            // itself once the account is signed in.
            service.on("GET", "/api/videos", FakeHttpService::Reply(503));
            account.signInAs(QStringLiteral("Ada"), QStringLiteral("ada@example.com"));
            processEventsUntil([&] { return view.state() == MyVideosView::State::failed; });
            save(view, QStringLiteral("myvideos-failed"), suffix);

            service.on("GET", "/api/videos",
                FakeHttpService::json(200, R"({"videos":[],"storage_used":0,"storage_limit":0})"));
            // Holding the reply keeps the view in its loading state for as long as the picture
            // takes; release() below then lets the empty list through.
            service.hold();
            view.tryAgainButton()->click();
            processEventsUntil([&] { return view.state() == MyVideosView::State::loading; });
            save(view, QStringLiteral("myvideos-loading"), suffix);
            service.release();
            processEventsUntil([&] { return view.state() == MyVideosView::State::empty; });
            save(view, QStringLiteral("myvideos-empty"), suffix);

            service.on("GET", "/api/videos", FakeHttpService::json(200, list));
            view.model().loadVideos();
            processEventsUntil([&] { return view.state() == MyVideosView::State::list; });
            // Marks the first row as copied. The clock is never advanced, so the mark cannot
            // expire before the picture is taken.
            view.model().copyLink(view.model().videos()[0]);
            save(view, QStringLiteral("myvideos-list"), suffix);
            // The second video is the one without a title, so the alert is shown with its wording
            // for that case.
            view.model().setVideoToDelete(view.model().videos()[1]);
            processEventsUntil([&] { return view.deleteAlert() != nullptr; });
            // The alert exists by now but gets another 200 to finish appearing before it is
            // grabbed.
            processEventsUntil([] { return false; }, 200);
            save(*view.deleteAlert(), QStringLiteral("myvideos-delete-alert"), suffix);
            // Closes the alert without deleting, before the view that it belongs to goes away.
            view.deleteAlert()->reject();
            account.signOut();
        }
        {
            account.token = "tok";
            const BugReportView::Services services { &network, &clock, nullptr, QStringLiteral("0.1.0"),
                QStringLiteral("Debian GNU/Linux 12 (bookworm)"), 5000 };
            BugReportView view(
                account, [] {}, services);
            view.show();
            view.editor()->setPlainText(QStringLiteral("Exporting a 4K recording stops at 99 %."));
            save(view, QStringLiteral("bugreport-idle"), suffix);
            service.on("POST", "/api/bug-report", FakeHttpService::Reply(500));
            service.hold();
            // The delay of 400 is longer than the 150 that save() waits, so the first picture
            // falls while the token is still being read. Once the token is there the report is
            // sent, and the held reply keeps the view at submitting for the second picture.
            account.keyringDelayMs = 400;
            view.submit();
            save(view, QStringLiteral("bugreport-reading-keyring"), suffix);
            processEventsUntil([&] { return view.status() == BugReportView::Status::submitting; });
            save(view, QStringLiteral("bugreport-submitting"), suffix);
            service.release();
            processEventsUntil([&] { return view.status() == BugReportView::Status::error; });
            save(view, QStringLiteral("bugreport-error"), suffix);
            account.keyringDelayMs = 0;
        }
    }
    // Built dark, then switched to light while shown.
    {
        // The theme is still dark from the last pass of the loop, so this view is built with dark
        // colours although nothing is applied here.
        FakeAccountControl account({ service.origin(), QStringLiteral("https://norvella.app") });
        const MyVideosViewModel::Services services { &network, &clock, [](const QString&) {}, [](const QUrl&) {},
            5000 };
        MyVideosView view(account, services);
        view.show();
        service.on("GET", "/api/videos", FakeHttpService::Reply(503));
        account.signInAs(QStringLiteral("Ada"), QStringLiteral("ada@example.com"));
        processEventsUntil([&] { return view.state() == MyVideosView::State::failed; });
        // Applied only after the failed state is on screen, so that existing widgets have to take
        // on the new colours.
        Theme::apply(Appearance::light);
        save(view, QStringLiteral("myvideos-failed-switched"), QStringLiteral("-light"));

        // The delete alert up while the appearance changes under it.
        service.on("GET", "/api/videos", FakeHttpService::json(200, list));
        view.model().loadVideos();
        processEventsUntil([&] { return view.state() == MyVideosView::State::list; });
        view.model().setVideoToDelete(view.model().videos()[1]);
        processEventsUntil([&] { return view.deleteAlert() != nullptr; });
        processEventsUntil([] { return false; }, 200);
        // The view turned light above, so this is a real change, and the one to light after it is
        // another, both with the same alert open.
        Theme::apply(Appearance::dark);
        save(*view.deleteAlert(), QStringLiteral("myvideos-delete-alert-switched"), QStringLiteral("-dark"));
        Theme::apply(Appearance::light);
        save(*view.deleteAlert(), QStringLiteral("myvideos-delete-alert-switched"), QStringLiteral("-light"));
        view.deleteAlert()->reject();
    }
    return 0;
}
