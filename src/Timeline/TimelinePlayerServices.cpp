/*
 * Wires the timeline player to its real surroundings: media playback, sound, speech recognition,
 * person segmentation, the clock and the user's assets. Most entries are factories or callbacks,
 * so their objects are made when the player asks. Preview builds run on a worker thread and hand
 * their outcome back to the awaiting coroutine.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Assets/UserAssets.h"
#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Audio/PulseSoundEffectOutput.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Speech/PocketSphinxRecognizer.h"
#include "Platform/System/Notifications.h"
#include "Timeline/TimelinePlayerServices.h"

namespace {

class ThreadedCompositionBuilder final : public TimelineCompositionBuilder {
public:
    QCoro::Task<CompositionBuildOutcome> build(SessionInfo session, CompositionBuilder::BuildOptions options,
        CompositionBuilder::BuildContext context) override
    {
        // The build reads the stems and may blur a background: off the main thread.
        QFuture<CompositionBuildOutcome> future
            = QtConcurrent::run([session = std::move(session), options, context = std::move(context)] {
                  return CompositionBuilder::build(session, options, context);
              });
        // Suspends instead of blocking; once it resumes, result() returns at once.
        co_await future;
        co_return future.result();
    }
};

} // namespace

TimelinePlayerServices TimelinePlayerServices::system(UserAssets& assets)
{
    TimelinePlayerServices services;
    services.builder = std::make_shared<ThreadedCompositionBuilder>();
    services.makePlayer = [] { return std::make_unique<CompositionPlayer>(PulseAudioPlaybackOutput::factory()); };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    services.notifications = &NotificationCenter::defaultCenter();
    services.makeSpeechRecognizer = PocketSphinxRecognizer::factory();
    services.makePersonSegmenter = []() -> std::unique_ptr<PersonSegmenter> { return OpenCvPersonSegmenter::create(); };
    services.presets = &assets.presets();
    services.screens = [] {
        std::vector<DesktopScreen> screens;
        // Without a QGuiApplication, as in a command-line run, there are no screens to ask for, so
        // the list stays empty.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return screens;
        const QScreen* primary = QGuiApplication::primaryScreen();
        // Sizes are in physical pixels: 1920×1080 at a ratio of 2 gives 3840×2160.
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(DesktopScreen {
                screen->name(), QSizeF(screen->geometry().size()) * screen->devicePixelRatio(), screen == primary });
        return screens;
    };
    services.soundPacks = &assets.soundPacks();
    services.clickSoundPacks = &assets.clickSoundPacks();
    services.makeSoundEffectOutput
        = [] { return std::make_unique<PulseSoundEffectOutput>(std::string(), "Norvella Preview Sounds"); };
    return services;
}
