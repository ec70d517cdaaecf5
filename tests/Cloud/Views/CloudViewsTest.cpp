// The account sheet, "My Videos" and the bug-report sheet driven through
// their real widgets on the test display with XTest input.
#include <memory>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "App/SheetDialog.h"
#include "Cloud/FakeAccountControl.h"
#include "Cloud/Views/AccountModal.h"
#include "Cloud/Views/BugReportView.h"
#include "Cloud/Views/CloudViewStyle.h"
#include "Cloud/Views/MyVideosView.h"
#include "Cloud/Views/SignInView.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/Theme.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"
#include "Support/TextContrast.h"
#include "X11WidgetInput.h"

namespace {
using x11input::click;
using x11input::driver;
using x11input::settle;
using x11input::typeKey;

// The loopback service and what a sheet talks to it with, signed out.
struct ServiceRig {
    // The order of the members matters: `account` is built from `service.origin()`, so `service`
    // has to come before it. The tests also unpack the rig by position, so a member added or moved
    // here changes every such binding.
    FakeHttpService service;
    QNetworkAccessManager network;
    ManualClock clock;
    RecordingAnalytics analytics;
    FakeAccountControl account { { service.origin(), QStringLiteral("https://web.example") } };
};

// One entry of the `videos` array of a list reply. A video that is not archived has no
// `archived_at` key at all, rather than a null one. `id` and `title` go in unescaped, so they must
// not hold a quote or a backslash.
QByteArray videoJson(const char* id, const char* title, bool archived, int views)
{
    return QByteArray(R"({"id":")") + id + R"(","title":")" + title + R"(","url":"https://x.example/v/)" + id
        + R"(","file_size":2500000,)" + (archived ? R"("archived_at":"2025-01-01T00:00:00Z",)" : "")
        + R"("view_count":)" + QByteArray::number(views) + R"(,"created_at":"2025-03-04T09:15:30Z"})";
}

// The label or button of `root` with this text that shows; null when none does.
QWidget* shownWithText(QWidget* root, const QString& text)
{
    // `isVisible` is false as well when a parent is hidden, so a text on a page that is not
    // showing does not count. Labels are looked at first and win over a button with the same text.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible())
            return label;
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

// Every text `view` shows reads at 4.5:1 or more, read from its pixels in
// light, in dark and in light again after a switch at run time.
void expectReadable(QWidget* view)
{
    // The palette belongs to the whole application, so it is kept here and put back below for the
    // checks that follow. The loop uses EXPECT, which goes on after a failure, so the restoring
    // lines are still reached.
    const QPalette before = QGuiApplication::palette();
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        settle();
        const std::vector<TextContrast::Reading> faint = TextContrast::unreadable(view);
        EXPECT_TRUE(faint.empty()) << (appearance == Appearance::dark ? "dark:\n" : "light:\n")
                                   << TextContrast::describe(faint);
    }
    QGuiApplication::setPalette(before);
    settle();
}

// Shows and activates `view`, then waits until its window is exposed, because XTest input goes
// through the X server to the window on the screen and not straight to a widget. The result of the
// wait is dropped, so a timeout is not reported here. It returns its argument so that a widget can
// be made and shown in one expression; ownership stays with the caller.
template <class View> View* shown(View* view)
{
    view->show();
    view->activateWindow();
    processEventsUntil([view] { return view->windowHandle() && view->windowHandle()->isExposed(); });
    settle();
    return view;
}
} // namespace

TEST(AccountModal, FollowsTheSignInStateAndActsOnIt)
{
    // Fatal, since the clicks below need a working XTest driver.
    ASSERT_TRUE(driver().ok());
    FakeAccountControl account;
    int dismissed = 0;
    auto* sheet = shown(new AccountModal(account, [&] { ++dismissed; }));
    EXPECT_EQ(sheet->size(), QSize(320, 340));
    EXPECT_FALSE(sheet->showsSignedIn());
    EXPECT_FALSE(sheet->signInView()->progress()->isVisible());

    click(sheet->signInView()->signInButton());
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(account.signInUrls.size(), 1);
    EXPECT_EQ(account.signInUrls[0], QUrl(QStringLiteral("https://web.example/auth/login?client=macos")));
    account.setAuthError(
        QStringLiteral("The operation couldn't be completed, and this message is long enough to wrap."));
    // The error stays up while loading is on: the message and the progress bar are expected
    // together.
    account.setIsLoading(true);
    settle();
    EXPECT_TRUE(sheet->signInView()->errorLabel()->isVisible());
    // A long message has to wrap within the sheet, which is 320 wide, and not stretch it.
    EXPECT_LE(sheet->signInView()->errorLabel()->width(), 280);
    EXPECT_TRUE(sheet->signInView()->progress()->isVisible());

    account.setIsLoading(false);
    // Signed in without a name: the name label hides and the address alone is shown. No storage
    // figures are known yet, so their block is hidden too.
    account.signInAs(QString(), QStringLiteral("a@example.com"));
    settle();
    EXPECT_TRUE(sheet->showsSignedIn());
    EXPECT_FALSE(sheet->nameLabel()->isVisible());
    EXPECT_TRUE(sheet->emailLabel()->isVisible());
    EXPECT_FALSE(sheet->storageBlock()->isVisible());
    account.setStorage(500, 0); // no limit: no storage block
    settle();
    EXPECT_FALSE(sheet->storageBlock()->isVisible());
    struct Case {
        qint64 used, limit;
        const char* fill;
    };
    // The bar turns red somewhere above 90 % and at 95 % at the latest: 90 of 100 keeps the accent
    // colour, 95 of 100 does not. 600 of 500 is 120 %, use beyond the limit, which still shows the
    // block.
    for (const Case& c :
        { Case { 90, 100, "accentColor" }, Case { 95, 100, "systemRed" }, Case { 600, 500, "systemRed" } }) {
        account.setStorage(c.used, c.limit);
        settle();
        EXPECT_TRUE(sheet->storageBlock()->isVisible());
        EXPECT_EQ(sheet->storageBar()->fillColorName(), QString::fromUtf8(c.fill));
    }
    EXPECT_TRUE(sheet->storageText()->text().endsWith(QLatin1String(" used")));

    // The callback only counts, so the sheet stays on the screen after Close and its other buttons
    // can still be clicked below. Closing must not sign the account out.
    click(sheet->closeButton());
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(account.isAuthenticated());
    click(sheet->manageButton());
    EXPECT_EQ(account.accountPageCount, 1);
    click(sheet->signOutButton());
    EXPECT_EQ(account.signOutCount, 1);
    // Close gave the first dismissal; signing out ends the sheet's work and gives the second.
    EXPECT_EQ(dismissed, 2);
    EXPECT_FALSE(sheet->showsSignedIn());
    delete sheet;
}

TEST(MyVideosView, ListsCopiesAndDeletesThroughItsRows)
{
    ASSERT_TRUE(driver().ok());
    ServiceRig rig;
    // The names are references into the rig, so a change made through `account` here is seen by
    // the view that was given the same object. They bind by position, in the order the members are
    // declared.
    auto& [service, network, clock, analytics, account] = rig;
    QStringList copied;
    QList<QUrl> opened;
    // Copied links and opened pages land in the two lists above, so the test touches neither the
    // clipboard nor a browser.
    const MyVideosViewModel::Services services { &network, &clock, [&](const QString& text) { copied << text; },
        [&](const QUrl& url) { opened << url; }, 5000 };

    // Signed out: the prompt, no request.
    auto* view = shown(new MyVideosView(account, services));
    EXPECT_EQ(view->state(), MyVideosView::State::signedOut);
    EXPECT_EQ(view->size(), QSize(400, 300));

    // Signing in loads; an empty list shows the empty state.
    service.hold();
    service.on("GET", "/api/videos", FakeHttpService::json(200, R"({"videos":[],"storage_used":0,"storage_limit":0})"));
    account.signInAs(QStringLiteral("Ann"), QStringLiteral("a@example.com"));
    // The service was held before the sign-in, so the reply cannot come until `release`. Without
    // that the loading state could be over before this wait looks at it.
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == MyVideosView::State::loading; }));
    service.release();
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == MyVideosView::State::empty; }));
    // Being shown signed out asked for nothing, so the one request is the load that the sign-in
    // set off.
    EXPECT_EQ(service.requestCount(), 1u);
    delete view;

    // A has no title and one view, B is archived and C is an ordinary video to compare with. 950
    // of 1000 is 95 %, enough to turn the storage bar red.
    const QByteArray list = R"({"videos":[)" + videoJson("A", "", false, 1) + "," + videoJson("B", "Old demo", true, 0)
        + "," + videoJson("C", "Third", false, 5) + R"(],"storage_used":950,"storage_limit":1000})";
    service.on("GET", "/api/videos", FakeHttpService::json(200, list));
    // This view is made when the account is already signed in, so it has to load without seeing a
    // change of state.
    view = shown(new MyVideosView(account, services));
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == MyVideosView::State::list; }));
    settle();
    // The list is given more room than the prompt, which was 400 wide.
    EXPECT_EQ(view->width(), 480);
    EXPECT_EQ(view->storageBar()->fillColorName(), QStringLiteral("systemRed"));
    const QString details = view->row(QStringLiteral("A"))->findChild<QLabel*>(QStringLiteral("details"))->text();
    // One view takes the singular; B below, with none, takes the plural.
    EXPECT_TRUE(details.contains(QString::fromUtf8("1 view ·"))) << details.toStdString();
    // The creation time, 09:15 UTC on March 4, falls on the same day in every zone from UTC-9 to
    // UTC+14, so the date would hold there in local time too.
    EXPECT_TRUE(view->row(QStringLiteral("B"))
                    ->findChild<QLabel*>(QStringLiteral("details"))
                    ->text()
                    .endsWith(QString::fromUtf8("0 views · Mar 4 · Archived")));
    // An archived video cannot be shared or opened, so of these three buttons its row offers
    // Delete alone.
    EXPECT_EQ(view->rowButton(QStringLiteral("B"), QStringLiteral("Copy Link")), nullptr);
    EXPECT_EQ(view->rowButton(QStringLiteral("B"), QStringLiteral("Open in Browser")), nullptr);
    EXPECT_NE(view->rowButton(QStringLiteral("B"), QStringLiteral("Delete")), nullptr);
    expectReadable(view);

    click(view->rowButton(QStringLiteral("A"), QStringLiteral("Copy Link")));
    EXPECT_EQ(copied, QStringList { QStringLiteral("https://x.example/v/A") });
    // Buttons are looked up by the text they show now, so a found "Copied!" means that A's button
    // has changed. C still has its "Copy Link": the mark belongs to one row.
    EXPECT_NE(view->rowButton(QStringLiteral("A"), QStringLiteral("Copied!")), nullptr);
    EXPECT_NE(view->rowButton(QStringLiteral("C"), QStringLiteral("Copy Link")), nullptr);
    // Moving the manual clock by the mark's full length ends it at once, with no real waiting.
    clock.advance(MyVideosViewModel::kCopiedMarkSeconds);
    EXPECT_NE(view->rowButton(QStringLiteral("A"), QStringLiteral("Copy Link")), nullptr);
    click(view->rowButton(QStringLiteral("C"), QStringLiteral("Open in Browser")));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://x.example/v/C")) });

    // Delete, then Cancel: nothing happens. Delete, then Delete: the row goes
    // once the service has confirmed.
    click(view->rowButton(QStringLiteral("A"), QStringLiteral("Delete")));
    ASSERT_TRUE(processEventsUntil([&] { return view->deleteAlert() != nullptr; }));
    EXPECT_EQ(view->deleteAlert()->informativeText(), QStringLiteral("Untitled will be permanently deleted."));
    // Keys reach the alert once the server has given it the keyboard.
    ASSERT_TRUE(processEventsUntil([&] { return view->deleteAlert()->isActiveWindow(); }));
    typeKey(XK_Escape);
    // Escape acts as Cancel. Waiting until the model has dropped its choice lets the second Delete
    // begin from a clean state.
    ASSERT_TRUE(processEventsUntil([&] { return !view->model().videoToDelete(); }));
    service.on("DELETE", "/api/videos/A", FakeHttpService::json(200, R"({"deleted":true,"storage_used":10})"));
    // Holding the reply opens a gap between the request and its confirmation, in which the row
    // must still be there.
    service.hold();
    click(view->rowButton(QStringLiteral("A"), QStringLiteral("Delete")));
    ASSERT_TRUE(processEventsUntil([&] { return view->deleteAlert() != nullptr; }));
    QPushButton* confirm = nullptr;
    for (QAbstractButton* button : view->deleteAlert()->buttons())
        if (button->text() == QStringLiteral("Delete"))
            confirm = qobject_cast<QPushButton*>(button);
    click(confirm);
    // The requests are counted from the start of the test: one list load for each of the two
    // views, then this DELETE.
    ASSERT_TRUE(service.waitForRequests(3));
    // The request has reached the service but no answer is out, so the row may not go yet.
    EXPECT_NE(view->row(QStringLiteral("A")), nullptr);
    service.release();
    ASSERT_TRUE(processEventsUntil([&] { return view->row(QStringLiteral("A")) == nullptr; }));
    // Delete was clicked twice on this row but confirmed once, so one request is right.
    EXPECT_EQ(service.requests("DELETE", "/api/videos/A").size(), 1u);

    // Signing out shows the prompt and empties the list.
    account.signOut();
    settle();
    EXPECT_EQ(view->state(), MyVideosView::State::signedOut);
    EXPECT_TRUE(view->model().videos().empty());
    delete view;
}

TEST(MyVideosView, TheStorageLineAndTheAccountSheetCountBytesAsTheRowsDo)
{
    ASSERT_TRUE(driver().ok());
    ServiceRig rig;
    auto& [service, network, clock, analytics, account] = rig;
    account.signInAs(QStringLiteral("Ann"), QStringLiteral("a@example.com"));
    const MyVideosViewModel::Services services { &network, &clock, {}, {}, 5000 };
    // One upload of 1,100,000 bytes is all the storage used, of 1,000,000,000.
    const QByteArray list = R"({"videos":[)" + videoJson("A", "Demo", false, 2).replace("2500000", "1100000")
        + R"(],"storage_used":1100000,"storage_limit":1000000000})";
    service.on("GET", "/api/videos", FakeHttpService::json(200, list));
    // Declared after the rig, so it is destroyed first, while the account, network and clock it
    // was given still exist.
    std::unique_ptr<MyVideosView> view(shown(new MyVideosView(account, services)));
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == MyVideosView::State::list; }));
    settle();
    const QString details = view->row(QStringLiteral("A"))->findChild<QLabel*>(QStringLiteral("details"))->text();
    // The units are decimal. Counted in steps of 1024 the same 1,100,000 bytes would read 1.0 MB,
    // and the limit of 1,000,000,000 would read 0.9 GB, so these figures tell the two ways apart.
    EXPECT_TRUE(details.startsWith(QStringLiteral("1.1 MB "))) << details.toStdString();
    EXPECT_EQ(view->usageText()->text(), QStringLiteral("1.1 MB of 1.0 GB"));

    std::unique_ptr<AccountModal> sheet(shown(new AccountModal(account, [] {})));
    // The sheet takes its storage from the account. The same two numbers as in the list reply are
    // set here so that both texts can be compared.
    account.setStorage(1100000, 1000000000);
    settle();
    EXPECT_EQ(sheet->storageText()->text(), QStringLiteral("1.1 MB of 1.0 GB used"));
}

TEST(MyVideosView, AFailedFirstLoadShowsTheErrorAndTryAgainLoadsAgain)
{
    ASSERT_TRUE(driver().ok());
    ServiceRig rig;
    auto& [service, network, clock, analytics, account] = rig;
    account.signInAs(QStringLiteral("Ann"), QStringLiteral("a@example.com"));
    const MyVideosViewModel::Services services { &network, &clock, {}, {}, 5000 };
    struct Case {
        QByteArray list;
        MyVideosView::State state;
    };
    // Each round fails first and then gets a good reply, once with no videos and once with one.
    // The empty case matters because a failed load has no videos either, yet must show its error
    // and not "No Videos".
    for (const Case& c : { Case { R"({"videos":[],"storage_used":0,"storage_limit":0})", MyVideosView::State::empty },
             Case { R"({"videos":[)" + videoJson("A", "Demo", false, 2) + R"(],"storage_used":5,"storage_limit":9})",
                 MyVideosView::State::list } }) {
        // The second round has to put the 503 back over the good reply the first one left, and to
        // clear the log so that its requests are counted from zero.
        service.on("GET", "/api/videos", FakeHttpService::Reply(503));
        service.clearRequests();
        std::unique_ptr<MyVideosView> view(shown(new MyVideosView(account, services)));
        ASSERT_TRUE(service.waitForRequests(1));
        // The wait above ends when the request has arrived, not when its answer has been handled;
        // the error shows only after the model has finished loading.
        ASSERT_TRUE(processEventsUntil([&] { return !view->model().isLoading(); }));
        settle();
        EXPECT_NE(shownWithText(view.get(), QStringLiteral("Failed to load videos (503)")), nullptr);
        EXPECT_EQ(shownWithText(view.get(), QStringLiteral("No Videos")), nullptr);
        // Fatal, because this button is clicked below.
        ASSERT_NE(shownWithText(view.get(), QStringLiteral("Try Again")), nullptr);
        expectReadable(view.get());

        service.on("GET", "/api/videos", FakeHttpService::json(200, c.list));
        click(shownWithText(view.get(), QStringLiteral("Try Again")));
        ASSERT_TRUE(processEventsUntil([&] { return view->state() == c.state; }));
        settle();
        // The failed load and the one from Try Again. A higher count would mean that something
        // else had loaded too.
        EXPECT_EQ(service.requestCount(), 2u);
        EXPECT_EQ(
            shownWithText(view.get(), QStringLiteral("No Videos")) != nullptr, c.state == MyVideosView::State::empty);
        EXPECT_EQ(shownWithText(view.get(), QStringLiteral("Try Again")), nullptr);
    }
}

TEST(BugReportView, SubmitsOnceAndShowsEachOutcome)
{
    ASSERT_TRUE(driver().ok());
    ServiceRig rig;
    auto& [service, network, clock, analytics, account] = rig;
    const BugReportView::Services services { &network, &clock, &analytics, std::nullopt, QStringLiteral("Debian 12"),
        5000 };
    int dismissed = 0;
    std::unique_ptr<BugReportView> owned(new BugReportView(
        account, [&] { ++dismissed; }, services));
    BugReportView* view = shown(owned.get());

    // The keys go to whatever has the focus, so the editor needs it first. Space, Tab and Return
    // can add nothing but blanks, and a blank report cannot be sent.
    view->editor()->setFocus();
    for (uint32_t key : { XK_space, XK_Tab, XK_Return })
        typeKey(key);
    EXPECT_FALSE(view->submitButton()->isEnabled());
    view->editor()->setPlainText(QStringLiteral("  It crashed\n"));
    EXPECT_TRUE(view->submitButton()->isEnabled());

    click(view->submitButton()); // no token
    ASSERT_TRUE(processEventsUntil([&] { return view->status() == BugReportView::Status::error; }));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("You must be signed in to report a bug."));
    // Without a token the report is refused before anything goes out.
    EXPECT_EQ(service.requestCount(), 0u);

    account.token = "tok";
    struct Case {
        FakeHttpService::Reply reply;
        const char* message;
    };
    for (const Case& c : { Case { FakeHttpService::Reply(401), "Session expired. Please sign in again." },
             Case { FakeHttpService::Reply(500), "Failed to submit. Please try again." },
             Case { FakeHttpService::Reply::dropped(), "Failed to submit. Please try again." } }) {
        service.on("POST", "/api/bug-report", c.reply);
        // Every round submits from the error that the one before left behind, the first from the
        // missing token. The text in the editor is kept through all of them.
        click(view->tryAgainButton());
        ASSERT_TRUE(processEventsUntil(
            [&] { return view->status() == BugReportView::Status::error && view->errorMessage() == c.message; }));
    }
    EXPECT_TRUE(account.token.has_value()); // a 401 here does not sign out

    service.on("POST", "/api/bug-report", FakeHttpService::json(200, "{}"));
    // Drops the failed attempts from the log, so that the single report counted below is the
    // successful one.
    service.clearRequests();
    click(view->tryAgainButton());
    ASSERT_TRUE(processEventsUntil([&] { return view->status() == BugReportView::Status::success; }));
    const auto sent = service.requests("POST", "/api/bug-report");
    ASSERT_EQ(sent.size(), 1u);
    // The whole object is compared, so an extra key would fail. The text goes out with its spaces
    // and line break as typed, the system name goes under `macos_version`, and the `std::nullopt`
    // among the services adds no key.
    EXPECT_EQ(nlohmann::json::parse(sent[0].body.toStdString()),
        (nlohmann::json { { "description", "  It crashed\n" }, { "macos_version", "Debian 12" } }));
    // One event after five submits: the attempt without a token and the three failed replies
    // recorded none.
    EXPECT_EQ(analytics.events(QStringLiteral("bug_report_submitted")).size(), 1u);
    // The sheet closes itself 1.5 s after the success. At 1.499 s it is still there and the last
    // millisecond closes it; the manual clock makes so fine an edge testable.
    clock.advance(1.499);
    EXPECT_EQ(dismissed, 0);
    clock.advance(0.001);
    EXPECT_EQ(dismissed, 1);
}

TEST(BugReportView, ADoubleClickWhileTheKeyringIsSlowSendsOneReport)
{
    ASSERT_TRUE(driver().ok());
    ServiceRig rig;
    auto& [service, network, clock, analytics, account] = rig;
    account.token = "tok";
    // Slow enough that the clicks below all fall in the time when the token has been asked for and
    // no request has been sent yet.
    account.keyringDelayMs = 2000;
    const BugReportView::Services services { &network, &clock, &analytics, std::nullopt, QStringLiteral("Linux"),
        5000 };
    std::unique_ptr<BugReportView> owned(new BugReportView(
        account, [] {}, services));
    BugReportView* view = shown(owned.get());
    view->editor()->setPlainText(QStringLiteral("It crashed"));

    // A failure, then the user submits again from it.
    struct Case {
        QPushButton* button;
        FakeHttpService::Reply reply;
        BugReportView::Status outcome;
    };
    // The rounds depend on their order: the first must end in an error, since that is what brings
    // up the Try Again button the second one clicks.
    for (const Case& c : { Case { view->submitButton(), FakeHttpService::Reply(500), BugReportView::Status::error },
             Case { view->tryAgainButton(), FakeHttpService::json(200, "{}"), BugReportView::Status::success } }) {
        service.on("POST", "/api/bug-report", c.reply);
        service.clearRequests();
        ASSERT_TRUE(c.button->isVisible() && c.button->isEnabled());
        const BugReportView::Status before = view->status();
        const QPoint target = c.button->mapToGlobal(c.button->rect().center());
        // The pointer is moved and seen to arrive first. Then both clicks are sent with no event
        // handling between them, so the second is already on its way when the first is handled, as
        // in a real double click.
        driver().movePointer(target);
        settle();
        processEventsUntil([&] { return QCursor::pos() == target; });
        driver().click(1);
        driver().click(1);
        settle();
        // The keyring has not answered yet: the sheet is as it was, its button off.
        EXPECT_EQ(view->status(), before);
        // The status cannot show yet that a submit is under way, so the disabled button is what
        // keeps further clicks out.
        EXPECT_FALSE(c.button->isEnabled());
        click(c.button); // and once more while the keyring answers
        // The longer limit leaves room for the keyring, which alone takes 2000 ms.
        ASSERT_TRUE(processEventsUntil([&] { return view->status() == c.outcome; }, 10000));
        // A second report from the clicks above would arrive within this
        // window; that none does is the point.
        EXPECT_FALSE(processEventsUntil([&] { return service.requests("POST", "/api/bug-report").size() > 1; }, 300));
        EXPECT_EQ(service.requests("POST", "/api/bug-report").size(), 1u);
    }
    // Counted over both rounds: the 500 added no event and the success added one.
    EXPECT_EQ(analytics.events(QStringLiteral("bug_report_submitted")).size(), 1u);
}

TEST(BugReportView, EscapeClosesTheSheetInEveryStateAndALateReplyChangesNothing)
{
    ASSERT_TRUE(driver().ok());
    ServiceRig rig;
    auto& [service, network, clock, analytics, account] = rig;
    account.token = "tok";
    const BugReportView::Services services { &network, &clock, &analytics, QStringLiteral("1.0"),
        QStringLiteral("Linux"), 5000 };
    QWidget window;
    window.resize(500, 400);
    shown(&window);

    service.on("POST", "/api/bug-report", FakeHttpService::Reply(500));
    for (BugReportView::Status state :
        { BugReportView::Status::idle, BugReportView::Status::error, BugReportView::Status::submitting }) {
        // A QPointer, because the sheet may delete itself once dismissed. It then turns null,
        // which the wait below takes as closed, and deleting a null pointer does nothing.
        QPointer<SheetDialog> sheet = new SheetDialog(
            &window, QStringLiteral("Report a Bug"), [&](std::function<void()> dismiss, QWidget* parent) {
                return new BugReportView(account, std::move(dismiss), services, parent);
            });
        sheet->open();
        settle();
        // The content is what the factory above returned, so the type is known.
        auto* view = static_cast<BugReportView*>(sheet->content());
        view->editor()->setPlainText(QStringLiteral("x"));
        if (state != BugReportView::Status::idle) {
            // The held reply keeps the view submitting for as long as the test needs; in the error
            // round the 500 comes straight back.
            if (state == BugReportView::Status::submitting)
                service.hold();
            click(view->submitButton());
            ASSERT_TRUE(processEventsUntil([&] { return view->status() == state; }));
        }
        // Keys go to the active window, so the sheet has to be it before Escape is typed.
        sheet->activateWindow();
        settle();
        typeKey(XK_Escape);
        ASSERT_TRUE(processEventsUntil([&] { return !sheet || sheet->isDismissed(); }));
        delete sheet.data();
        // Released only after the sheet has been deleted, so the held answer finds its receiver
        // gone. In the idle and error rounds nothing was held.
        service.release();
        // The reply held back for the sheet now gone arrives within this
        // window: that it changes nothing is the point.
        processEventsUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(analytics.events(QStringLiteral("bug_report_submitted")).empty());
}
