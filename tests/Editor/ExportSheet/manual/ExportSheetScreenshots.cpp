// Not a test: renders the export sheet in each of its states, light and dark,
// to PNG files for review.
//   export_sheet_screenshots <output folder>
#include <cstdio>

#include <QApplication>
#include <QDir>

#include "Cloud/FakeAccountControl.h"
#include "Editor/ExportSheet/ExportOptionsSheet.h"
#include "Export/ExportRunController.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/Theme.h"
#include "Support/TestHome.h"

namespace {
// Renders one export sheet per shot and appearance and saves each as a PNG in the folder given on
// the command line. For every shot, main builds a fresh account, run controller and set of
// options, puts the controller straight into the wanted state, and shows a sheet over them. The
// save helper then lets the sheet settle and grabs it. Nothing is exported or uploaded.
QString g_folder;

void save(QWidget& widget, const QString& name, const QString& suffix)
{
    // The condition is never true, so this runs the event loop for the whole wait. The sheet must
    // already be shown, so that its pending layout and paint events are handled before it is
    // resized and grabbed.
    processEventsUntil([] { return false; }, 150);
    widget.adjustSize();
    const QString path = g_folder + QLatin1Char('/') + name + suffix + QStringLiteral(".png");
    widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

SessionInfo session(double seconds)
{
    SessionInfo info;
    info.hasScreen = true;
    info.hasSystemAudio = true;
    info.hasMic = true;
    info.duration = seconds;
    info.editState.regions = { TimeRegion { Uuid::random(), 0, seconds } };
    KeystrokeEvent key;
    info.editState.keystrokeEvents = std::vector { key };
    return info;
}

// An aggregate filled by position, so the field order must match the rows in main. Fields left off
// the end of a row keep the defaults given here, which is why most rows stop after the state.
struct Shot {
    QString name;
    ExportContext context;
    double seconds = 95;
    bool signedIn = true;
    std::optional<ExportPreset> preset;
    ExportState state;
    quint64 uploadedBytes = 0;
    bool advanced = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: export_sheet_screenshots <output folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    ManualClock clock;
    // Time moves only when the code advances it, so elapsed times come out the same in each run.
    clock.advance(1000);

    using C = ExportContext;
    const Shot shots[] = {
        { "idle-local", C::localExport, 95, true, std::nullopt, ExportState::idle(), 0, true },
        { "idle-share-signed-out", C::upload, 95, false, std::nullopt, ExportState::idle() },
        { "idle-share-over-limit", C::upload, 3600, true, ExportPreset::fullQuality, ExportState::idle() },
        { "exporting-local", C::localExport, 95, true, std::nullopt, ExportState::exporting(0.42f) },
        { "exporting-share", C::upload, 95, true, std::nullopt, ExportState::exporting(0.57f), 20'971'520 },
        { "uploading", C::upload, 95, true, std::nullopt, ExportState::uploading(0.83f), 31'457'280 },
        { "completed", C::localExport, 95, true, std::nullopt,
            ExportState::completed(QStringLiteral("/home/ada/Movies/recording.mp4"), 18.43) },
        { "shared", C::upload, 95, true, std::nullopt,
            ExportState::shared(QStringLiteral("https://norvella.app/v/7QK2mZ9x"), 24.71) },
        { "failed", C::upload, 95, true, std::nullopt,
            ExportState::failed(QStringLiteral(
                "Upload failed. Please try again. (Worker error (500): the upload worker is restarting)")) },
    };
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Theme::apply(appearance);
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        for (const Shot& shot : shots) {
            FakeAccountControl account;
            account.setIsAuthenticated(shot.signedIn);
            ExportRunController::Services runServices;
            runServices.account = &account;
            runServices.timers = &clock;
            runServices.clock = &clock;
            ExportRunController run(runServices);
            // A busy state is given a start time of 1000 - 12 = 988 against a clock advanced by
            // 1000, so the run looks 12 seconds old. States that are not busy pass 0.
            run.showState(shot.state, shot.state.isBusy() ? 1000 - 12 : 0, shot.uploadedBytes);
            ExportOptionsSheet::Services services;
            services.account = &account;
            services.run = &run;
            ExportOptions options({ session(shot.seconds), shot.context, { 1920, 1080 },
                QStringLiteral("Recording Jan 2, 2026 at 10:20"), 1, 1 });
            options.applyZoom = true;
            options.applyClickIndicators = true;
            options.includeClickSounds = true;
            options.clickVolume = 0.6f;
            options.showAdvanced = shot.advanced;
            if (shot.preset)
                options.selectPreset(shot.preset);
            // The sheet is declared after the account and the run it points to, so it is destroyed
            // before them at the end of each pass.
            ExportOptionsSheet sheet(std::move(options), services, [] {});
            sheet.show();
            save(sheet, shot.name, suffix);
        }
    }
    return 0;
}
