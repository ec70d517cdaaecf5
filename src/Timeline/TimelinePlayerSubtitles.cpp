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

// Turns recognized segments into stored subtitles with fresh ids, keeping the order of the
// segments. The result can be empty although the transcription succeeded, and generateSubtitles
// treats that as no speech found.
std::vector<Subtitle> subtitlesOf(const std::vector<TranscriptionSegment>& segments)
{
    std::vector<Subtitle> subtitles;
    for (const TranscriptionSegment& segment : segments) {
        const QString text = QString::fromStdString(segment.text).trimmed();
        // Drops segments of nothing but whitespace and those that do not last longer than the
        // minimum; one of exactly the minimum goes too. The negated comparison also drops a
        // segment with a NaN time.
        if (text.isEmpty() || !(segment.start + SpeechTranscriber::kMinimumSegmentSeconds < segment.end))
            continue;
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = segment.start;
        subtitle.sourceEnd = segment.end;
        subtitle.text = text.toStdString();
        // Without word timings the field stays absent instead of holding an empty list;
        // splitSubtitle tells the two apart.
        if (!segment.words.empty())
            subtitle.words = segment.words;
        subtitles.push_back(std::move(subtitle));
    }
    return subtitles;
}

// Picks the description by the error the failure holds. The last return covers a stopped run,
// which generateSubtitles already handles before it asks for a description.
ErrorDescription describe(const TranscriptionFailure& failure)
{
    if (const auto* error = std::get_if<TranscriptionError>(&failure))
        return describeError(*error);
    if (const auto* error = std::get_if<MediaError>(&failure))
        return describeError(*error);
    return { QStringLiteral("TranscriptionStopped"), QStringLiteral("stopped") };
}

} // namespace

// Swaps the whole list in one commit. An empty argument stores a list with no entries, which is
// not the same as an absent list.
bool TimelinePlayer::replaceSubtitles(const std::vector<Subtitle>& subtitles, UndoStep undo)
{
    return commitEdit(EditCycle { undo, Derived::subtitles, Refresh::compositor }, [&](EditState& state) {
        state.subtitles = subtitles;
        return true;
    });
}

// Hands the compositor a copy of the published subtitles with subtitle and word times converted to
// composition time. It reads m_subtitles, so a changed list must be published before this is
// called.
void TimelinePlayer::syncSubtitlesToCompositor()
{
    // Converted in a copy, because m_subtitles has to keep its own times: converting in place
    // would convert them again at the next call.
    std::vector<TimelineSubtitle> subtitles = m_subtitles;
    for (TimelineSubtitle& subtitle : subtitles) {
        subtitle.start = compositionTime(subtitle.start);
        subtitle.end = compositionTime(subtitle.end);
        if (subtitle.words)
            for (TimelineSubtitleWord& word : *subtitle.words) {
                word.start = compositionTime(word.start);
                word.end = compositionTime(word.end);
            }
    }
    // The config is locked for the handover alone; the conversion above runs before the lock is
    // taken.
    auto config = m_compositorConfig->lock();
    config->setSubtitles(std::move(subtitles));
}

// ---- Edits ----------------------------------------------------------------------------------

namespace {
constexpr auto kSubtitleEdit = TimelinePlayer::Derived::subtitles;

// Stable, so subtitles with equal starts keep their order: two that both start at 3.0 do not trade
// places on a later edit.
void sortSubtitles(std::vector<Subtitle>& subtitles)
{
    std::stable_sort(subtitles.begin(), subtitles.end(),
        [](const Subtitle& a, const Subtitle& b) { return a.sourceStart < b.sourceStart; });
}

// Rebuilds a subtitle's text from its words with single spaces between them: "good" and "day" give
// "good day", and no words give an empty text.
std::string joinedWords(const std::vector<SubtitleWord>& words)
{
    std::string text;
    for (const SubtitleWord& word : words) {
        if (!text.empty())
            text += ' ';
        text += word.text;
    }
    return text;
}
} // namespace

TimelinePlayer::OptionalUuid TimelinePlayer::selectedSubtitleId() const
{
    if (m_selection && m_selection->kind() == TimelineSelection::Kind::subtitle)
        return m_selection->id();
    return std::nullopt;
}

// Common path of the edits to one subtitle. The change gets the subtitle as a reference into the
// list it also receives, so it must finish with the subtitle before it sorts or grows the list.
// Returning false abandons the edit.
void TimelinePlayer::editSubtitle(const Uuid& id, const std::function<bool(Subtitle&, std::vector<Subtitle>&)>& change)
{
    if (!subtitleEditsAllowed())
        return;
    editItem(EditCycle { UndoStep::record, kSubtitleEdit, Refresh::compositor }, &EditState::subtitles, id, change);
}

// Applies the change to the whole list inside one commit, so a single undo takes a style choice
// back from all subtitles at once.
void TimelinePlayer::editEverySubtitle(const std::function<void(Subtitle&)>& change)
{
    if (!subtitleEditsAllowed())
        return;
    editList(EditCycle { UndoStep::record, kSubtitleEdit, Refresh::compositor }, &EditState::subtitles,
        [&](std::vector<Subtitle>& subtitles) {
            std::for_each(subtitles.begin(), subtitles.end(), change);
            return true;
        });
}

void TimelinePlayer::deleteSubtitle(Uuid id)
{
    if (!subtitleEditsAllowed())
        return;
    editList(EditCycle { UndoStep::record, kSubtitleEdit, Refresh::compositor }, &EditState::subtitles,
        [&](std::vector<Subtitle>& subtitles) {
            std::erase_if(subtitles, [&](const Subtitle& subtitle) { return subtitle.id == id; });
            return true;
        });
    // Other selections stay as they are; just the one that names the deleted subtitle moves to the
    // screen track.
    if (selectedSubtitleId() == id)
        select(TimelineSelection::track(TrackID::screen));
}

void TimelinePlayer::deleteAllSubtitles()
{
    replaceSubtitles({}, UndoStep::record);
    // Whatever was selected, the screen track is selected afterwards.
    select(TimelineSelection::track(TrackID::screen));
}

void TimelinePlayer::moveSubtitle(Uuid id, double start)
{
    if (!FiniteArguments::allFinite(start))
        return;
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>& subtitles) {
        // The comma expression sorts and then yields true. It is reached only when the move
        // succeeded, so a refused move neither sorts nor commits.
        return moveSpan(m_sessionInfo->editState, subtitle, start) && (sortSubtitles(subtitles), true);
    });
}

void TimelinePlayer::resizeSubtitle(Uuid id, std::optional<double> start, std::optional<double> end)
{
    if (!FiniteArguments::allFinite(start, end))
        return;
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>& subtitles) {
        // Works as in moveSubtitle: the list is sorted after a successful resize, since a new
        // start can change the order.
        return resizeSpan(m_sessionInfo->editState, subtitle, start, end, minimumSubtitleLength)
            && (sortSubtitles(subtitles), true);
    });
}

// Shows text in the preview without storing it: a copy of the stored list is changed, published
// and drawn, while the document and the undo history stay as they were. updateSubtitleText is the
// call that stores the text.
void TimelinePlayer::previewSubtitleText(Uuid id, const std::string& text)
{
    if (!subtitleEditsAllowed() || !m_sessionInfo || !m_sessionInfo->editState.subtitles)
        return;
    std::vector<Subtitle> subtitles = *m_sessionInfo->editState.subtitles;
    const auto it
        = std::find_if(subtitles.begin(), subtitles.end(), [&](const Subtitle& subtitle) { return subtitle.id == id; });
    if (it == subtitles.end())
        return;
    it->text = text;
    // Published first, because the sync below reads the published list and would otherwise send
    // the previous text.
    PUBLISH(subtitles, m_sessionInfo->editState.timelineSubtitles(subtitles));
    syncSubtitlesToCompositor();
    redrawPausedFrame();
}

void TimelinePlayer::updateSubtitleText(Uuid id, const std::string& text)
{
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>&) {
        subtitle.text = text;
        return true;
    });
}

// Cuts one subtitle in two at a timeline time and selects the second half. A subtitle from 10 to
// 14 in source time, cut at source time 12, becomes 10 to 12 and 12 to 14.
void TimelinePlayer::splitSubtitle(Uuid id, double time)
{
    if (!FiniteArguments::allFinite(time))
        return;
    Uuid second;
    bool split = false;
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>& subtitles) {
        // Subtitles are stored in source time, so the cut is converted first. The strict
        // comparisons refuse a cut on either edge, which would leave a half of no length.
        const auto s = m_sessionInfo->editState.sourceTimeForTimelineTime(time);
        if (!s || !(subtitle.sourceStart < *s && *s < subtitle.sourceEnd))
            return false;
        // Full copies, so both halves keep the font, colours and other settings of the original.
        Subtitle before = subtitle;
        Subtitle after = subtitle;
        // Both halves get new ids; the id passed in names no subtitle after the split.
        before.id = Uuid::random();
        after.id = Uuid::random();
        before.sourceEnd = *s;
        after.sourceStart = *s;
        // Without words there is nothing to divide the text by, so both halves keep the whole
        // text.
        if (subtitle.words) {
            std::vector<SubtitleWord> first, rest;
            // A word belongs to the half in which it starts: with a cut at 12, a word from 11.8 to
            // 12.3 goes whole to the first half.
            for (const SubtitleWord& word : *subtitle.words)
                (word.sourceStart < *s ? first : rest).push_back(word);
            before.text = joinedWords(first);
            after.text = joinedWords(rest);
            before.words = std::move(first);
            after.words = std::move(rest);
        }
        // The position comes from the reference's address inside the list. From the next line on
        // the original is overwritten, and the insert may move the storage, so the subtitle
        // reference must not be used after this.
        const auto at = subtitles.begin() + (&subtitle - subtitles.data());
        *at = std::move(before);
        // Copied rather than moved in, since its id is still read below.
        subtitles.insert(at + 1, after);
        sortSubtitles(subtitles);
        second = after.id;
        split = true;
        return true;
    });
    // Selected after the edit, when the second half is in the list.
    if (split)
        select(TimelineSelection::subtitle(second));
}

void TimelinePlayer::updateSubtitleFontSize(Uuid id, double size)
{
    if (!FiniteArguments::allFinite(size))
        return;
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>&) {
        subtitle.fontSize = size;
        return true;
    });
}

void TimelinePlayer::updateSubtitleTextColor(Uuid id, const AnnotationColor& color)
{
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>&) {
        subtitle.textColor = color;
        return true;
    });
}

void TimelinePlayer::updateSubtitleBackgroundColor(Uuid id, const AnnotationColor& color)
{
    editSubtitle(id, [&](Subtitle& subtitle, std::vector<Subtitle>&) {
        subtitle.backgroundColor = color;
        return true;
    });
}

void TimelinePlayer::setSubtitleFontSizeForAll(double size)
{
    if (!FiniteArguments::allFinite(size))
        return;
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.fontSize = size; });
}

void TimelinePlayer::setSubtitleFontFamilyForAll(const std::string& font)
{
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.fontFamily = font; });
}

void TimelinePlayer::setSubtitleTextColorForAll(const AnnotationColor& color)
{
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.textColor = color; });
}

void TimelinePlayer::setSubtitleBackgroundColorForAll(const AnnotationColor& color)
{
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.backgroundColor = color; });
}

void TimelinePlayer::setSubtitleVerticalPositionForAll(double position)
{
    if (!FiniteArguments::allFinite(position))
        return;
    // Limited once, before the loop, so all subtitles get the same position.
    const double held = heldWithin(position, minimumSubtitleVerticalPosition, maximumSubtitleVerticalPosition);
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.verticalPosition = held; });
}

void TimelinePlayer::setSubtitleHighlightEnabledForAll(bool enabled)
{
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.highlightEnabled = enabled; });
}

void TimelinePlayer::setSubtitleHighlightColorForAll(const AnnotationColor& color)
{
    editEverySubtitle([&](Subtitle& subtitle) { subtitle.highlightColor = color; });
}

// Just asks the run to stop. The generating flag stays set until the worker returns and its finish
// step runs on the main thread, so a new run cannot start before then.
void TimelinePlayer::stopSubtitleGeneration()
{
    m_subtitleRun.request_stop();
}

// Checks and published state are handled here, the transcription runs on a pool thread, and the
// result comes back to the main thread through the finish function. Calls made during a run return
// at once.
void TimelinePlayer::generateSubtitles()
{
    if (m_isGeneratingSubtitles || !m_sessionInfo || m_isReadOnly)
        return;
    fs::path audio;
    // One track is transcribed: the microphone when there is one, even if system audio exists too.
    if (m_sessionInfo->hasMic)
        audio = m_sessionInfo->folderURL / "mic.m4a";
    else if (m_sessionInfo->hasSystemAudio)
        audio = m_sessionInfo->folderURL / "system_audio.m4a";
    else {
        // Leaves before anything is published, so the generating flag and the results of an
        // earlier run stay as they were.
        qCCritical(Log::timeline(), "No audio track available for subtitle generation");
        if (m_services.analytics)
            m_services.analytics->capture(QStringLiteral("subtitle_generation_failed"),
                { { QStringLiteral("reason"), QStringLiteral("no_audio_track") } });
        return;
    }

    // The undo step is taken when the result replaces the subtitles, not
    // here: one undo then restores exactly what was replaced, and a run
    // that fails leaves no step behind.
    PUBLISH(subtitleGenerationFoundNoSpeech, false);
    PUBLISH(subtitleGenerationServerUnavailable, false);
    // Set before the work is queued, so a second call made while the job still waits is refused as
    // well.
    PUBLISH(isGeneratingSubtitles, true);
    PUBLISH(subtitleGenerationProgress, 0.0);
    const SpeechRecognizerFactory makeRecognizer = m_services.makeSpeechRecognizer;
    // This recognizer is asked for nothing but its locale, for the event below; the transcriber
    // receives the factory itself.
    const std::shared_ptr<SpeechRecognizer> probe = makeRecognizer ? makeRecognizer() : nullptr;
    const std::string locale = probe ? probe->localeIdentifier() : SpeechTranscriber::currentLocaleIdentifier();
    if (m_services.analytics)
        m_services.analytics->capture(QStringLiteral("subtitle_generation_started"),
            { { QStringLiteral("locale"), QString::fromStdString(locale) } });

    // A new source for each run: a stop requested earlier stays set in its old source and would
    // end this run at once if that were reused.
    m_subtitleRun = std::stop_source();
    const std::stop_token stop = m_subtitleRun.get_token();
    // Becomes null when the player is destroyed. The worker passes it along, and it is
    // dereferenced solely in work posted to the main thread.
    const QPointer<TimelinePlayer> player(this);
    auto transcriber = std::make_shared<SpeechTranscriber>(makeRecognizer);

    // Posted work runs on the main thread only while the player lives.
    auto finish = [player, stop](const TranscriptionResult& result, const SpeechTranscriber::RunStats& stats) {
        if (!player)
            return;
        TimelinePlayer& p = *player;
        // Tested before the result, so a transcription that completed just as the stop was
        // requested is discarded too.
        if (stop.stop_requested() || (!result && std::holds_alternative<TranscriptionStopped>(result.error()))) {
            // The window closed: a reopened one may hold newer edits.
            qCInfo(Log::timeline(), "Subtitle generation stopped: the editor was closed");
            // Also cleared on a stop, or the check at the top would refuse later runs.
            p.assign(p.m_isGeneratingSubtitles, false, &TimelinePlayer::isGeneratingSubtitlesChanged);
            p.assign(p.m_subtitleGenerationProgress, 0.0, &TimelinePlayer::subtitleGenerationProgressChanged);
            return;
        }
        if (result) {
            const std::vector<Subtitle> subtitles = subtitlesOf(*result);
            // No speech is no reason to drop the subtitles there are: the
            // session stays as it was and the page says what happened.
            if (!subtitles.empty()) {
                p.replaceSubtitles(subtitles, UndoStep::record);
                // The page counts them; the timeline shows them, in the lane
                // under the microphone track.
                if (!p.m_expandedLanes.mic)
                    p.toggleExpandedLanes(TrackID::mic);
            }
            p.assign(p.m_isGeneratingSubtitles, false, &TimelinePlayer::isGeneratingSubtitlesChanged);
            p.assign(p.m_subtitleGenerationProgress, 1.0, &TimelinePlayer::subtitleGenerationProgressChanged);
            // Judged by the filtered list, so a run whose segments were all blank or too short
            // counts as no speech.
            p.assign(p.m_subtitleGenerationFoundNoSpeech, subtitles.empty(),
                &TimelinePlayer::subtitleGenerationFoundNoSpeechChanged);
            // Independent of the subtitle count: a run that produced subtitles still sets this
            // when some speech came back without words.
            p.assign(p.m_subtitleGenerationServerUnavailable, stats.speechWithoutWords > 0,
                &TimelinePlayer::subtitleGenerationServerUnavailableChanged);
            if (Analytics* analytics = p.m_services.analytics)
                analytics->capture(QStringLiteral("subtitle_generation_completed"),
                    { { QStringLiteral("locale"), QString::fromStdString(stats.locale) },
                        { QStringLiteral("total_chunks"), stats.totalChunks },
                        { QStringLiteral("server_fallback_attempts"), stats.serverFallbackAttempts },
                        { QStringLiteral("server_fallback_used"), stats.serverFallbackUsed },
                        { QStringLiteral("server_fallback_failures"), stats.serverFallbackFailures },
                        { QStringLiteral("used_server"), stats.serverFallbackUsed > 0 },
                        { QStringLiteral("subtitle_count"), int(subtitles.size()) } });
            return;
        }
        // From here on the result holds an error other than a stop. The stored subtitles are
        // untouched, so there is nothing to undo.
        const QString description = QString::fromStdString(localizedDescription(result.error()));
        qCCritical(Log::timeline(), "Subtitle generation failed: %s", qPrintable(description));
        p.assign(p.m_isGeneratingSubtitles, false, &TimelinePlayer::isGeneratingSubtitlesChanged);
        p.assign(p.m_subtitleGenerationProgress, 0.0, &TimelinePlayer::subtitleGenerationProgressChanged);
        // The statistics may hold no locale when a run fails, so the current one is reported
        // instead.
        const QString locale = QString::fromStdString(
            stats.locale.empty() ? SpeechTranscriber::currentLocaleIdentifier() : stats.locale);
        if (Analytics* analytics = p.m_services.analytics)
            analytics->capture(QStringLiteral("subtitle_generation_failed"),
                { { QStringLiteral("reason"), QStringLiteral("transcription_error") },
                    { QStringLiteral("locale"), locale }, { QStringLiteral("total_chunks"), stats.totalChunks },
                    { QStringLiteral("server_fallback_attempts"), stats.serverFallbackAttempts },
                    { QStringLiteral("server_fallback_failures"), stats.serverFallbackFailures } });
        captureErrorDescription(describe(result.error()), QStringLiteral("subtitle_generation"),
            { { QStringLiteral("locale"), locale } }, QStringLiteral("TimelinePlayerSubtitles.cpp"),
            QStringLiteral("generateSubtitles()"), __LINE__);
    };

    // The job holds its own copies and a share of the transcriber, so it can outlast both this
    // function and the player.
    QThreadPool::globalInstance()->start([player, stop, transcriber, audio, finish] {
        const TranscriptionResult result = transcriber->transcribe(
            audio,
            [player, stop](double fraction) {
                postToMain([player, stop, fraction] {
                    // Checked when the posted work runs, not when it is posted: in between, the
                    // player may have gone or a stop may have been requested.
                    if (player && !stop.stop_requested())
                        player->assign(player->m_subtitleGenerationProgress, fraction,
                            &TimelinePlayer::subtitleGenerationProgressChanged);
                });
            },
            stop);
        // The statistics are read on the worker once the transcription has returned and travel by
        // value with the result, so the finish step does not touch the transcriber.
        postToMain([finish, result, stats = transcriber->lastRunStats()] { finish(result, stats); });
    });
}
