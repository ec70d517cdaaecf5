/*
 * Exercises the export options sheet through its visible widgets, with clicks and keys sent by the
 * X11 input driver. Most tests build a harness whose account, clock and file manager are fakes;
 * its run controller is handed states to show, so progress and outcomes appear without an export.
 * Changes reach the widgets through the event loop, hence the settling between an action and the
 * check that follows it. The last test instead runs an export that can be held at a frame, to
 * cancel it midway and then let it finish.
 */
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Editor/ExportSheet/ExportOptionsSheet.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportRunController.h"
#include "ExportRunTestSupport.h"
#include "Inspector/SegmentedPicker.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FakeFileManager.h"
#include "Platform/Ui/Theme.h"
#include "Support/TextContrast.h"
#include "Support/Wait.h"
#include "X11WidgetInput.h"

using exporttest::ShareFixture;

namespace {
using x11input::click;
using x11input::driver;
using x11input::settle;
using x11input::typeKey;

// A check box takes clicks on its box and title only.
void clickBox(QWidget* box)
{
    // Eight pixels in from the left edge, at half height, lands on the box itself. The centre of a
    // stretched check box can lie to the right of its title, where a click does nothing.
    click(box, QPoint(8, box->height() / 2));
}

// One region from 0 to keptSeconds keeps the whole recording, so the kept length and the duration
// agree. Screen is the one track switched on here; tests that need a microphone or keystrokes add
// them.
SessionInfo sessionOf(double keptSeconds)
{
    SessionInfo session;
    session.hasScreen = true;
    session.duration = keptSeconds;
    session.editState.regions = { TimeRegion { Uuid::random(), 0, keptSeconds } };
    return session;
}

// A sheet on its own window, with a run that is not running.
struct SheetHarness {
    // The sheet gets plain pointers to members and callbacks that capture this, so the harness has
    // to stay where it was built for as long as the sheet lives.
    explicit SheetHarness(
        ExportContext context, SessionInfo session = sessionOf(60), ExportSize native = { 1920, 1080 })
    {
        // Signed in from the start, because the start button of an upload stays disabled without
        // an account.
        account.setIsAuthenticated(true);
        ExportRunController::Services runServices;
        runServices.account = &account;
        runServices.timers = &clock;
        runServices.clock = &clock;
        run = std::make_unique<ExportRunController>(runServices);
        ExportOptionsSheet::Services services;
        services.account = &account;
        services.run = run.get();
        services.fileManager = &files;
        services.openUrl = [this](const QUrl& url) { opened << url; };
        services.copyToClipboard = [this](const QString& text) { copied << text; };
        sheet = std::make_unique<ExportOptionsSheet>(
            ExportOptions({ std::move(session), context, native, QStringLiteral("Recording title A"), 1, 1 }), services,
            [this] { ++dismissed; });
        sheet->show();
        sheet->activateWindow();
        // The window handle is null until the native window exists, and input sent before the
        // window is exposed could miss it. The wait covers both.
        processEventsUntil([this] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); });
        settle();
    }
    // Looks a widget up by object name and type. A miss is recorded as a failure with the name and
    // gives null, so tests that expect a widget to be absent call findChild themselves.
    template <class W = QWidget> W* part(const QString& name) const
    {
        auto* widget = sheet->findChild<W*>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    QString text(const QString& name) const { return part<QLabel>(name)->text(); }
    // In Qt a widget counts as visible when its parents are shown as well, so a row inside a
    // collapsed section reads as not visible.
    bool visible(const QString& name) const { return part(name)->isVisible(); }
    // Finds a segment by its exact title rather than by position, so a click names the choice it
    // makes.
    QAbstractButton* segment(const QString& picker, const QString& title) const
    {
        auto* p = part<SegmentedPicker>(picker);
        for (int i = 0; i < p->count(); ++i)
            if (p->segment(i)->text() == title)
                return p->segment(i);
        ADD_FAILURE() << "no segment " << title.toStdString();
        return nullptr;
    }
    QStringList segments(const QString& picker) const
    {
        QStringList titles;
        auto* p = part<SegmentedPicker>(picker);
        for (int i = 0; i < p->count(); ++i)
            titles << p->segment(i)->text();
        return titles;
    }

    // Members are destroyed in reverse order: the sheet goes before the run it points to, and the
    // run before the clock and account it uses. Keep that order when adding members.
    FakeAccountControl account;
    FakeFileManager files;
    ManualClock clock;
    std::unique_ptr<ExportRunController> run;
    std::unique_ptr<ExportOptionsSheet> sheet;
    QList<QUrl> opened;
    QStringList copied;
    int dismissed = 0;
};
} // namespace

TEST(ExportOptionsSheetTest, OptionsPresetsAndTheUploadLimit)
{
    ASSERT_TRUE(driver().ok());
    // The default locale holds for the whole process. Fixing it to C keeps separators in the
    // sheet's numbers independent of the machine.
    QLocale::setDefault(QLocale::c());
    SheetHarness h(ExportContext::upload, sessionOf(3000));
    EXPECT_EQ(h.sheet->width(), ExportOptionsSheet::kWidth);
    EXPECT_EQ(h.segments(QStringLiteral("preset")),
        (QStringList { "Custom", "Upload Optimized", "Balanced", "Full Quality" }));
    // Index 1 is "Upload Optimized" in the list above, the choice an upload starts with; index 0
    // is "Custom".
    EXPECT_EQ(h.part<SegmentedPicker>(QStringLiteral("preset"))->markedIndex(), 1);
    EXPECT_FALSE(h.visible(QStringLiteral("Resolution")));

    // "Full Quality" puts 3000 s over the limit: orange, the warning, no start.
    click(h.segment(QStringLiteral("preset"), QStringLiteral("Full Quality")));
    EXPECT_EQ(h.sheet->options().frameRate, ExportFrameRate::fps60);
    EXPECT_TRUE(h.sheet->summaryIsOverLimit());
    EXPECT_TRUE(h.visible(QStringLiteral("limitWarning")));
    EXPECT_FALSE(h.part(QStringLiteral("start"))->isEnabled());

    // "Advanced", then 720p: "Custom", the resolution kept, the limit lifted.
    click(h.part(QStringLiteral("advanced")));
    ASSERT_TRUE(h.visible(QStringLiteral("Resolution")));
    EXPECT_EQ(h.segments(QStringLiteral("Resolution")), (QStringList { "Native (1920x1080)", "1080p", "720p" }));
    EXPECT_EQ(h.segments(QStringLiteral("Frame Rate")), (QStringList { "60fps", "30fps" }));
    // Neither click touches the preset picker. It falls back to "Custom" by itself once the
    // options have been changed by hand.
    click(h.segment(QStringLiteral("Resolution"), QStringLiteral("720p")));
    click(h.segment(QStringLiteral("Quality"), QStringLiteral("Standard")));
    EXPECT_EQ(h.part<SegmentedPicker>(QStringLiteral("preset"))->markedIndex(), 0);
    EXPECT_EQ(h.sheet->options().resolution, ExportResolution::hd720p);
    EXPECT_FALSE(h.sheet->summaryIsOverLimit());
    EXPECT_FALSE(h.visible(QStringLiteral("limitWarning")));
    EXPECT_TRUE(h.part(QStringLiteral("start"))->isEnabled());
    // The expected size comes from the current options, so this checks that the line follows them
    // and not one fixed figure.
    EXPECT_EQ(h.sheet->sizeLineText(),
        QStringLiteral("Est. file size: ~") + ExportOptions::byteCountText(h.sheet->options().estimatedFileSize()));

    // Signed out: disabled whatever the size; a sign-in elsewhere enables it.
    h.account.setIsAuthenticated(false);
    // The button follows the account's change once pending events have run, without a click on the
    // sheet.
    settle();
    EXPECT_FALSE(h.part(QStringLiteral("start"))->isEnabled());
    h.account.setIsAuthenticated(true);
    settle();
    EXPECT_TRUE(h.part(QStringLiteral("start"))->isEnabled());

    // The title field edits the upload title.
    click(h.part(QStringLiteral("title")));
    // The click leaves the caret somewhere inside the title. End moves it behind the last letter,
    // so the "b" is appended: "A" becomes "Ab".
    typeKey(XK_End);
    typeKey(XK_b);
    EXPECT_EQ(h.sheet->options().uploadTitle, QStringLiteral("Recording title Ab"));

    // A local export has no limit.
    SheetHarness local(ExportContext::localExport, sessionOf(3000));
    click(local.segment(QStringLiteral("preset"), QStringLiteral("Full Quality")));
    // Shows that the estimate really is above the upload limit, so the missing warning below comes
    // from the local context and not from a small file.
    EXPECT_GT(local.sheet->options().estimatedFileSize(), ExportOptions::kUploadLimitBytes);
    EXPECT_FALSE(local.sheet->summaryIsOverLimit());
    EXPECT_FALSE(local.visible(QStringLiteral("limitWarning")));
    EXPECT_TRUE(local.part(QStringLiteral("start"))->isEnabled());
    EXPECT_EQ(local.sheet->findChild<QLineEdit*>(QStringLiteral("title")), nullptr);
}

TEST(ExportOptionsSheetTest, EffectAndMuteControls)
{
    ASSERT_TRUE(driver().ok());
    SessionInfo session = sessionOf(10);
    // A height of 700 with a 16:9 width, about 1244, lies under the smallest fixed choice, 720p.
    SheetHarness h(ExportContext::localExport, session, { 700 * 16 / 9.0, 700 });
    // Below 720 only the native size is offered, and the preset is "Custom".
    EXPECT_EQ(h.sheet->options().availableResolutions().size(), 1u);
    EXPECT_EQ(h.part<SegmentedPicker>(QStringLiteral("preset"))->markedIndex(), 0);
    // Without click indicators, click sounds are off-limits and have no volume.
    EXPECT_FALSE(h.part(QStringLiteral("Include click sounds"))->isEnabled());
    EXPECT_FALSE(h.visible(QStringLiteral("Click volume")));
    // The indicators have to be ticked first: the click sounds box is disabled until then and
    // would ignore its click.
    clickBox(h.part(QStringLiteral("Show click indicators")));
    EXPECT_TRUE(h.sheet->options().applyClickIndicators);
    EXPECT_TRUE(h.part(QStringLiteral("Include click sounds"))->isEnabled());
    clickBox(h.part(QStringLiteral("Include click sounds")));
    EXPECT_TRUE(h.visible(QStringLiteral("Click volume")));
    // No keystrokes: no keystroke sounds, no volume row, even when switched on.
    h.sheet->options().includeKeystrokeSounds = true;
    h.sheet->refresh();
    EXPECT_FALSE(h.part(QStringLiteral("Keystroke sounds"))->isEnabled());
    EXPECT_FALSE(h.visible(QStringLiteral("Keystroke volume")));
    // No system audio, microphone or camera: no mute section.
    EXPECT_EQ(h.sheet->findChild<QWidget*>(QStringLiteral("muteSection")), nullptr);

    // The first sheet took its own copy of the session, so these changes affect just the second
    // one.
    session.hasMic = true;
    KeystrokeEvent key;
    // One default keystroke event is enough for the keystroke controls to become available.
    session.editState.keystrokeEvents = std::vector { key };
    SheetHarness mic(ExportContext::localExport, session);
    ASSERT_TRUE(mic.visible(QStringLiteral("muteSection")));
    // The mute section has a box for the microphone but none for system audio, which this session
    // lacks. The box does not exist at all, rather than being hidden.
    EXPECT_EQ(mic.sheet->findChild<QCheckBox*>(QStringLiteral("Mute system audio")), nullptr);
    clickBox(mic.part(QStringLiteral("Mute microphone")));
    EXPECT_TRUE(mic.sheet->options().muteMic);
    // The tick has to show up in the settings built for the export as well as in the option
    // itself.
    EXPECT_TRUE(mic.sheet->options().exportSettings().trackMuteStates.isMicMuted);
    clickBox(mic.part(QStringLiteral("Keystroke sounds")));
    EXPECT_TRUE(mic.visible(QStringLiteral("Keystroke volume")));
}

TEST(ExportOptionsSheetTest, ProgressOutcomesAndButtons)
{
    ASSERT_TRUE(driver().ok());
    QLocale::setDefault(QLocale::c());
    SheetHarness local(ExportContext::localExport);
    // Hands the controller a state to show; no export runs behind it.
    local.run->showState(ExportState::exporting(0.42f));
    settle();
    // As a float, 0.42 is stored slightly below its value, so cutting off 100 times that exact
    // value would give 41. The text must still say 42.
    EXPECT_EQ(local.text(QStringLiteral("localProgressText")), QStringLiteral("Exporting... 42% "));
    // 99.9 is cut to 99 rather than rounded, so the text does not claim 100% while the export is
    // still going.
    local.run->showState(ExportState::exporting(0.999f));
    settle();
    EXPECT_EQ(local.text(QStringLiteral("localProgressText")), QStringLiteral("Exporting... 99% "));
    // Busy: the options and the start button are disabled, "Cancel" is not.
    EXPECT_FALSE(local.part(QStringLiteral("preset"))->isEnabled());
    EXPECT_FALSE(local.part(QStringLiteral("Apply zoom effects"))->isEnabled());
    EXPECT_FALSE(local.part(QStringLiteral("start"))->isEnabled());
    EXPECT_TRUE(local.part(QStringLiteral("cancel"))->isEnabled());

    local.run->showState(ExportState::completed(QStringLiteral("/tmp/x/recording.mp4"), 12.34));
    settle();
    // Seconds are shown to one decimal: 12.34 reads 12.3.
    EXPECT_EQ(local.text(QStringLiteral("completedText")), QStringLiteral("Export completed in 12.3s"));
    EXPECT_FALSE(local.visible(QStringLiteral("start")));
    EXPECT_EQ(local.part<QPushButton>(QStringLiteral("cancel"))->text(), QStringLiteral("Done"));
    EXPECT_TRUE(local.part(QStringLiteral("preset"))->isEnabled());
    click(local.part(QStringLiteral("showInFolder")));
    EXPECT_EQ(local.files.shown(), QStringList { QStringLiteral("/tmp/x/recording.mp4") });
    // Once the export has completed there is nothing to cancel, and Escape simply dismisses the
    // sheet, once.
    typeKey(XK_Escape);
    EXPECT_EQ(local.dismissed, 1);

    SheetHarness share(ExportContext::upload);
    // The last argument is the number of bytes sent so far. Megabytes are decimal here, so
    // 12,000,000 bytes read as 12.0 MB.
    share.run->showState(ExportState::exporting(0.5f), 0, 12'000'000);
    settle();
    EXPECT_TRUE(share.visible(QStringLiteral("shareProgress")));
    EXPECT_EQ(share.part<QLabel>(QStringLiteral("exportPercent"))->text(), QStringLiteral("50%"));
    // The upload row spins and counts bytes, never a percentage.
    EXPECT_EQ(share.part<QProgressBar>(QStringLiteral("uploadBar"))->maximum(), 0);
    EXPECT_EQ(share.text(QStringLiteral("uploadValue")), QStringLiteral("12.0 MB"));
    EXPECT_FALSE(share.part(QStringLiteral("title"))->isEnabled());
    // With the export finished its row says "Done", and the upload row changes from bytes to a
    // percentage although the same byte count is passed.
    share.run->showState(ExportState::uploading(0.6f), 0, 12'000'000);
    settle();
    EXPECT_EQ(share.part<QLabel>(QStringLiteral("exportPercent"))->text(), QStringLiteral("Done"));
    EXPECT_EQ(share.text(QStringLiteral("uploadValue")), QStringLiteral("60%"));

    share.run->showState(ExportState::shared(QStringLiteral("http://x.example/v/1"), 3.26));
    settle();
    // The time is rounded, unlike the percentage above: 3.26 reads 3.3.
    EXPECT_EQ(share.text(QStringLiteral("sharedText")), QStringLiteral("Shared in 3.3s"));
    EXPECT_EQ(share.part<QLineEdit>(QStringLiteral("link"))->text(), QStringLiteral("http://x.example/v/1"));
    EXPECT_FALSE(share.part(QStringLiteral("title"))->isEnabled());
    click(share.part(QStringLiteral("copyLink")));
    click(share.part(QStringLiteral("openInBrowser")));
    EXPECT_EQ(share.copied, QStringList { QStringLiteral("http://x.example/v/1") });
    EXPECT_EQ(share.opened, QList<QUrl> { QUrl(QStringLiteral("http://x.example/v/1")) });
    // Only http and https links open; the copy button still copies.
    for (const char* link : { "file:///etc/passwd", "javascript:alert(1)", "not a link" }) {
        share.run->showState(ExportState::shared(QString::fromLatin1(link), 1));
        settle();
        click(share.part(QStringLiteral("openInBrowser")));
        // The copy also proves that the sheet was showing the link and taking clicks, so a link
        // that did not open was refused and not just missed.
        click(share.part(QStringLiteral("copyLink")));
    }
    EXPECT_EQ(share.opened.size(), 1);
    // One copy from the first link and one for each of the three refused ones: 1 + 3 = 4.
    EXPECT_EQ(share.copied.size(), 4);

    // Failed: the message verbatim, "Cancel", the start button back, the title editable.
    share.run->showState(ExportState::failed(QStringLiteral("Upload failed. Please try again. (%1)")));
    settle();
    EXPECT_EQ(share.text(QStringLiteral("failedText")), QStringLiteral("Upload failed. Please try again. (%1)"));
    EXPECT_EQ(share.part<QPushButton>(QStringLiteral("cancel"))->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(share.part(QStringLiteral("start"))->isEnabled());
    EXPECT_TRUE(share.part(QStringLiteral("title"))->isEnabled());
}

// The save panel of a local export opens in the user's videos folder, not
// the folder the app was started from, and proposes "recording.mp4".
// A finished export's words, "Show in Folder" among them, read at 4.5:1 or
// more in both appearances.
TEST(ExportOptionsSheetTest, ACompletedExportReadsInBothAppearances)
{
    ASSERT_TRUE(driver().ok());
    // The appearance is applied to the whole application, so the palette is kept here and put back
    // at the end for the tests that follow.
    const QPalette before = QGuiApplication::palette();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        // Applied before the sheet is built, so that its widgets are created in the appearance
        // being measured.
        Theme::apply(appearance);
        SheetHarness local(ExportContext::localExport);
        local.run->showState(ExportState::completed(QStringLiteral("/tmp/x/recording.mp4"), 12.34));
        settle();
        // Without this check, a sheet that did not show the completed row would pass the contrast
        // test with nothing there to measure.
        ASSERT_TRUE(local.visible(QStringLiteral("showInFolder")));
        // Collects the texts that fall short of the contrast wanted; an empty list is a pass, and
        // otherwise the message describes them.
        const std::vector<TextContrast::Reading> faint = TextContrast::unreadable(local.sheet.get());
        EXPECT_TRUE(faint.empty()) << (appearance == Appearance::dark ? "dark" : "light") << ":\n"
                                   << TextContrast::describe(faint);
    }
    QGuiApplication::setPalette(before);
}

// HOME and XDG_CONFIG_HOME point into a temporary home for the length of the test, so the tester's
// own folders and settings cannot decide where the panel opens.
TEST(ExportOptionsSheetTest, TheSavePanelStartsInTheVideosFolder)
{
    ASSERT_TRUE(driver().ok());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString videos = QDir(home.path()).filePath(QStringLiteral("Videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore below uses that difference for XDG_CONFIG_HOME.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toUtf8());
    {
        // The inner block destroys the sheet before the environment is put back, so it spends its
        // whole life in the temporary home.
        SheetHarness local(ExportContext::localExport);
        // The harness leaves chooseDestination unset, so the start button brings up a real file
        // dialog.
        click(local.part(QStringLiteral("start")));
        QFileDialog* panel = nullptr;
        // The test holds no pointer to the panel, so it looks through the application's top-level
        // windows until a visible file dialog turns up.
        processEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                    panel = dialog;
            return panel != nullptr;
        });
        ASSERT_NE(panel, nullptr);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link, which would make equal folders look different.
        EXPECT_EQ(QDir(panel->directory()).canonicalPath().toStdString(), QDir(videos).canonicalPath().toStdString());
        ASSERT_EQ(panel->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(panel->selectedFiles().first()).fileName().toStdString(), "recording.mp4");
        EXPECT_EQ(QFileInfo(panel->selectedFiles().first()).dir().canonicalPath().toStdString(),
            QDir(videos).canonicalPath().toStdString());
        // Closes the panel without a choice, so no export starts, and lets that finish before the
        // sheet goes.
        panel->reject();
        settle();
    }
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(ExportOptionsSheetTest, ExportStartsFromTheButtonAndEscapeCancelsIt)
{
    ASSERT_TRUE(driver().ok());
    ShareFixture f;
    // The export stops at frame 5 and waits there, so Escape is sure to arrive midway and does not
    // race against a short export.
    f.control->holdAtFrame = 5;
    QString asked;
    int dismissed = 0;
    QString completed;
    ExportOptionsSheet::Services services;
    services.account = f.account.get();
    services.run = f.run.get();
    const QString destination = f.dir.filePath(QStringLiteral("mine.mp4"));
    // Takes the place of the file dialog and answers at once, inside the click, so the path and
    // the running export can be checked straight after it.
    services.chooseDestination = [&](QWidget*, std::function<void(const QString&)> chosen) {
        asked = destination;
        chosen(destination);
    };
    ExportOptionsSheet sheet(ExportOptions({ f.session(), ExportContext::localExport, { 240, 160 }, "T", 1, 1 }),
        services, [&] { ++dismissed; });
    sheet.setOnExportComplete([&](const QString& path) { completed = path; });
    sheet.show();
    sheet.activateWindow();
    processEventsUntil([&] { return sheet.windowHandle() && sheet.windowHandle()->isExposed(); });
    settle();
    click(sheet.findChild<QWidget*>(QStringLiteral("start")));
    EXPECT_EQ(asked, destination);
    ASSERT_TRUE(f.run->isRunning());
    // Escape is sent once the export has reached the held frame. The deadline is long because
    // rendering has to get going first.
    ASSERT_TRUE(processEventsUntil([&] { return f.control->held.load(); }, 20000));
    typeKey(XK_Escape);
    // The sheet is dismissed straight away, while the export is still held and has merely been
    // marked as cancelled.
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(f.run->exporter()->isCancelled());
    // A local export has nothing to upload, so no uploader was created for it.
    EXPECT_EQ(f.run->streamingUploader(), nullptr);
    // The held export must be let go before it can notice the cancel and end; without this the
    // wait below would run out.
    f.control->release();
    ASSERT_TRUE(f.waitForEnd());
    // A cancelled run goes back to idle instead of failed, and the completion callback is not
    // called.
    EXPECT_EQ(f.run->exportState(), ExportState::idle());
    EXPECT_TRUE(completed.isEmpty());

    // Return starts it again; this time it completes and calls back.
    f.control->holdAtFrame = -1;
    // Dismissing merely raised a counter in this test, so the same sheet is still open and can be
    // used again once it has the keyboard.
    sheet.activateWindow();
    settle();
    typeKey(XK_Return);
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_EQ(f.run->exportState().kind, ExportState::Kind::completed);
    // The callback receives the path given by the chooser, which shows that the cancelled attempt
    // left nothing behind that blocks a second one.
    EXPECT_EQ(completed, destination);
}
