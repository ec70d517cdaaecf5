/*
 * Builds the factory that opens an export sheet for a timeline view. Each call turns the inputs
 * into options, creates a new run controller as a child of the view, and hands it to a new sheet
 * as a child of the given parent. Sheet and run therefore have separate lifetimes, which the
 * connections at the end tie together.
 */
#include <QClipboard>
#include <QGuiApplication>

#include "Cloud/AccountControl.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Editor/ExportSheet/ExportOptionsSheet.h"
#include "Editor/ExportSheet/ExportSheetSlot.h"
#include "Editor/TimelineView.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportRunController.h"
#include "Export/ExportSheetInputs.h"
#include "Timeline/TimelinePlayer.h"

ExportSheetFactory exportSheetSlot(ExportSheetEnvironment environment)
{
    // The environment is captured by value, so the factory can be called after this function's
    // argument is gone.
    return [environment](TimelineView& view, const ExportSheetInputs& inputs, std::function<void()> dismiss,
               QWidget* parent) -> QWidget* {
        ExportOptions options = exportOptionsFrom(inputs);
        const auto copyToClipboard = [](const QString& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
        ExportRunController::Services runServices;
        runServices.account = environment.account;
        // The account may be null; the origins then keep their default value.
        if (environment.account)
            runServices.origins = environment.account->origins();
        runServices.timers = environment.timers;
        runServices.clock = environment.clock;
        // The export copies the editor's own render settings (cursor, click
        // style, zoom scale) once, when it starts.
        runServices.makeExporter = [clock = environment.clock, config = view.player().compositorConfig(),
                                       cursorImages = environment.cursorImages](const SessionInfo& session) {
            return std::make_shared<EffectsExporter>(
                session, *clock, config, ZoomClickCompositor::factory(cursorImages));
        };
        runServices.writeSharedVideo = environment.writeSharedVideo;
        runServices.copyToClipboard = copyToClipboard;
        // The root view owns the run: it outlives the sheet, and closing the
        // window cancels it.
        auto* run = new ExportRunController(std::move(runServices), &view);

        ExportOptionsSheet::Services services;
        services.account = environment.account;
        services.run = run;
        services.fileManager = environment.fileManager;
        services.openUrl = environment.openUrl;
        services.copyToClipboard = copyToClipboard;
        auto* sheet = new ExportOptionsSheet(std::move(options), std::move(services), std::move(dismiss), parent);
        // A finished run's controller goes with its sheet; a running one once it ends.
        QObject::connect(sheet, &QObject::destroyed, run, [run] {
            // With the run as context object, this handler is dropped if the view deletes the run
            // before the sheet goes.
            if (!run->isRunning()) {
                run->deleteLater();
                return;
            }
            // Connected only once the sheet is gone, so a run that ends while the sheet is open
            // stays available to show its outcome. deleteLater is needed because the run is still
            // emitting this signal.
            QObject::connect(run, &ExportRunController::isRunningChanged, run, [run] {
                if (!run->isRunning())
                    run->deleteLater();
            });
        });
        return sheet;
    };
}
