// Subtitles: the writer of the stored list, and their generation from the
// session's speech (one run at a time, on a worker; the result replaces every
// subtitle as one undo step).
#include <QThreadPool>

#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Timeline/SpeechTranscriber.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace fs = std::filesystem;

namespace {

std::vector<Subtitle> subtitlesOf(const std::vector<TranscriptionSegment>& segments)
{
    std::vector<Subtitle> subtitles;
    for (const TranscriptionSegment& segment : segments) {
        const QString text = QString::fromStdString(segment.text).trimmed();
        if (text.isEmpty() || !(segment.start + SpeechTranscriber::kMinimumSegmentSeconds < segment.end))
            continue;
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = segment.start;
        subtitle.sourceEnd = segment.end;
        subtitle.text = text.toStdString();
        if (!segment.words.empty())
            subtitle.words = segment.words;
        subtitles.push_back(std::move(subtitle));
    }
    return subtitles;
}

ErrorDescription describe(const TranscriptionFailure& failure)
{
    if (const auto* error = std::get_if<TranscriptionError>(&failure))
        return describeError(*error);
    if (const auto* error = std::get_if<MediaError>(&failure))
        return describeError(*error);
    return { QStringLiteral("TranscriptionStopped"), QStringLiteral("stopped") };
}

} // namespace

void TimelinePlayer::syncSubtitles(const std::vector<Subtitle>& subtitles)
{
    replaceSubtitles(subtitles, UndoStep::none);
}

bool TimelinePlayer::replaceSubtitles(const std::vector<Subtitle>& subtitles, UndoStep undo)
{
    return commitEdit(EditCycle { undo, Derived::subtitles, Refresh::compositor }, [&](EditState& state) {
        state.subtitles = subtitles;
        return true;
    });
}

void TimelinePlayer::stopSubtitleGeneration()
{
    m_subtitleRun.request_stop();
}

void TimelinePlayer::generateSubtitles()
{
    if (m_isGeneratingSubtitles || !m_sessionInfo)
        return;
    fs::path audio;
    if (m_sessionInfo->hasMic)
        audio = m_sessionInfo->folderURL / "mic.m4a";
    else if (m_sessionInfo->hasSystemAudio)
        audio = m_sessionInfo->folderURL / "system_audio.m4a";
    else {
        qCCritical(Log::timeline(), "No audio track available for subtitle generation");
        Analytics::shared().capture(QStringLiteral("subtitle_generation_failed"),
            { { QStringLiteral("reason"), QStringLiteral("no_audio_track") } });
        return;
    }

    // The undo step is taken when the result replaces the subtitles, not
    // here: one undo then restores exactly what was replaced, and a run
    // that fails leaves no step behind.
    PUBLISH(isGeneratingSubtitles, true);
    PUBLISH(subtitleGenerationProgress, 0.0);
    const SpeechRecognizerFactory makeRecognizer = m_services.makeSpeechRecognizer;
    const std::shared_ptr<SpeechRecognizer> probe = makeRecognizer ? makeRecognizer() : nullptr;
    const std::string locale = probe ? probe->localeIdentifier() : SpeechTranscriber::currentLocaleIdentifier();
    Analytics::shared().capture(QStringLiteral("subtitle_generation_started"),
        { { QStringLiteral("locale"), QString::fromStdString(locale) } });

    m_subtitleRun = std::stop_source();
    const std::stop_token stop = m_subtitleRun.get_token();
    const QPointer<TimelinePlayer> player(this);
    auto transcriber = std::make_shared<SpeechTranscriber>(makeRecognizer);

    // Posted work runs on the main thread only while the player lives.
    auto finish = [player, stop](const TranscriptionResult& result, const SpeechTranscriber::RunStats& stats) {
        if (!player)
            return;
        TimelinePlayer& p = *player;
        if (stop.stop_requested() || (!result && std::holds_alternative<TranscriptionStopped>(result.error()))) {
            // The window closed: a reopened one may hold newer edits.
            qCInfo(Log::timeline(), "Subtitle generation stopped: the editor was closed");
            p.assign(p.m_isGeneratingSubtitles, false, &TimelinePlayer::isGeneratingSubtitlesChanged);
            p.assign(p.m_subtitleGenerationProgress, 0.0, &TimelinePlayer::subtitleGenerationProgressChanged);
            return;
        }
        if (result) {
            const std::vector<Subtitle> subtitles = subtitlesOf(*result);
            p.replaceSubtitles(subtitles, UndoStep::record);
            p.assign(p.m_isGeneratingSubtitles, false, &TimelinePlayer::isGeneratingSubtitlesChanged);
            p.assign(p.m_subtitleGenerationProgress, 1.0, &TimelinePlayer::subtitleGenerationProgressChanged);
            Analytics::shared().capture(QStringLiteral("subtitle_generation_completed"),
                { { QStringLiteral("locale"), QString::fromStdString(stats.locale) },
                    { QStringLiteral("total_chunks"), stats.totalChunks },
                    { QStringLiteral("server_fallback_attempts"), stats.serverFallbackAttempts },
                    { QStringLiteral("server_fallback_used"), stats.serverFallbackUsed },
                    { QStringLiteral("server_fallback_failures"), stats.serverFallbackFailures },
                    { QStringLiteral("used_server"), stats.serverFallbackUsed > 0 },
                    { QStringLiteral("subtitle_count"), int(subtitles.size()) } });
            return;
        }
        const QString description = QString::fromStdString(localizedDescription(result.error()));
        qCCritical(Log::timeline(), "Subtitle generation failed: %s", qPrintable(description));
        p.assign(p.m_isGeneratingSubtitles, false, &TimelinePlayer::isGeneratingSubtitlesChanged);
        p.assign(p.m_subtitleGenerationProgress, 0.0, &TimelinePlayer::subtitleGenerationProgressChanged);
        const QString locale = QString::fromStdString(
            stats.locale.empty() ? SpeechTranscriber::currentLocaleIdentifier() : stats.locale);
        Analytics::shared().capture(QStringLiteral("subtitle_generation_failed"),
            { { QStringLiteral("reason"), QStringLiteral("transcription_error") }, { QStringLiteral("locale"), locale },
                { QStringLiteral("total_chunks"), stats.totalChunks },
                { QStringLiteral("server_fallback_attempts"), stats.serverFallbackAttempts },
                { QStringLiteral("server_fallback_failures"), stats.serverFallbackFailures } });
        captureErrorDescription(describe(result.error()), QStringLiteral("subtitle_generation"),
            { { QStringLiteral("locale"), locale } }, QStringLiteral("TimelinePlayerSubtitles.cpp"),
            QStringLiteral("generateSubtitles()"), __LINE__);
    };

    QThreadPool::globalInstance()->start([player, stop, transcriber, audio, finish] {
        const TranscriptionResult result = transcriber->transcribe(
            audio,
            [player, stop](double fraction) {
                postToMain([player, stop, fraction] {
                    if (player && !stop.stop_requested())
                        player->assign(player->m_subtitleGenerationProgress, fraction,
                            &TimelinePlayer::subtitleGenerationProgressChanged);
                });
            },
            stop);
        postToMain([finish, result, stats = transcriber->lastRunStats()] { finish(result, stats); });
    });
}
