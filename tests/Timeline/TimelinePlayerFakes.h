// Test doubles for TimelinePlayer: a composition builder whose builds finish
// at once or when the test says, a waveform reader that reads when the test
// says, a session folder written by the test, and
// the narrow hook through which a test puts a published value in place that
// no operation reaches without a loaded session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include "Assets/PresetManager.h"
#include "Compositor/CompositionBuilder.h"
#include "Model/PlayedTime.h"
#include "Platform/Media/FakePlayer.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/FakeDesktopPicture.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/SettingsStore.h"
#include "Timeline/TimelinePlayer.h"
#include "Timeline/TimelinePlayerServices.h"

// Results look like real builds: a screen track (and audio tracks for the
// session's audio stems) as long as the played timeline, the player's config,
// the effective speed ranges.
class FakeCompositionBuilder final : public TimelineCompositionBuilder {
public:
    struct Call {
        SessionInfo session;
        CompositionBuilder::BuildOptions options;
        CompositionBuilder::BuildContext context;
        std::shared_ptr<QPromise<CompositionBuildOutcome>> promise;
        bool completed = false;
    };

    // Held builds wait for complete(); others finish at once.
    bool hold = false;
    // Regions the next builds report as clamped.
    std::optional<std::vector<TimeRegion>> clampedRegions;
    std::vector<std::shared_ptr<Call>> calls;

    static CompositionBuildOutcome resultFor(const SessionInfo& session,
        const CompositionBuilder::BuildContext& context,
        const std::optional<std::vector<TimeRegion>>& clamped = std::nullopt)
    {
        CompositionBuilder::CompositionResult result;
        EditState state = session.editState;
        if (clamped)
            state.regions = *clamped;
        result.speedRanges = CompositionBuilder::effectiveSpeedRanges(state);
        double timeline = 0;
        for (const TimeRegion& region : state.regions)
            timeline += region.sourceEnd - region.sourceStart;
        const double played = speedAdjustedTime(timeline, result.speedRanges);
        const MediaTimeRange range(MediaTime::zero(), MediaTime::fromSeconds(played, 600));
        CompositionTrack* screen = result.composition.addTrack(MediaType::Video);
        screen->insertEmptyTimeRange(range);
        result.screenTrackID = screen->trackID();
        if (session.hasSystemAudio) {
            CompositionTrack* track = result.composition.addTrack(MediaType::Audio);
            track->insertEmptyTimeRange(range);
            result.systemAudioTrackID = track->trackID();
        }
        if (session.hasMic) {
            CompositionTrack* track = result.composition.addTrack(MediaType::Audio);
            track->insertEmptyTimeRange(range);
            result.micTrackID = track->trackID();
        }
        result.clampedRegions = clamped;
        result.config = context.config;
        result.videoComposition.compositorConfig = context.config;
        return result;
    }

    QCoro::Task<CompositionBuildOutcome> build(SessionInfo session, CompositionBuilder::BuildOptions options,
        CompositionBuilder::BuildContext context) override
    {
        auto call = std::make_shared<Call>(
            Call { session, options, context, std::make_shared<QPromise<CompositionBuildOutcome>>(), false });
        calls.push_back(call);
        if (!hold) {
            call->completed = true;
            co_return resultFor(session, context, clampedRegions);
        }
        QFuture<CompositionBuildOutcome> future = call->promise->future();
        call->promise->start();
        co_await future;
        co_return future.result();
    }

    // Finishes held build `index` with its normal result or with `outcome`.
    void complete(std::size_t index, std::optional<CompositionBuildOutcome> outcome = std::nullopt)
    {
        const std::shared_ptr<Call>& call = calls.at(index);
        call->completed = true;
        call->promise->addResult(outcome ? *outcome : resultFor(call->session, call->context, clampedRegions));
        call->promise->finish();
    }
};

// A kept region with a fresh id.
TimeRegion region(double start, double end);
// An edit document keeping `regions`, with an empty zoom-range list (so
// loading makes no ranges from clicks).
EditState editsWithRegions(std::vector<TimeRegion> regions);
// An enabled zoom range of scale 1.5 with a fresh id, in source time.
ZoomRange zoomRange(double start, double end);

// A session folder: "session.json" with the given sources and events, and
// "edits.json" when an edit state is given.
struct SessionSpec {
    double duration = 30;
    bool screen = true;
    bool systemAudio = false;
    bool mic = false;
    bool camera = false;
    std::string cursorEvents = "[]"; // JSON list
    std::string cameraPiPEvents = "[]"; // JSON list
    std::string keystrokeEvents = "[]"; // JSON list
    std::optional<EditState> edits;
    std::string extraManifest; // more keys of "session.json", e.g. R"("screen_styling": {...})"
};

std::filesystem::path writeSession(const std::filesystem::path& folder, const SessionSpec& spec);

// The errors reported to `analytics` under `context`, in order.
std::vector<RecordingAnalytics::Event> errorReports(const RecordingAnalytics& analytics, const QString& context);

struct TestServices {
    std::shared_ptr<FakeCompositionBuilder> builder = std::make_shared<FakeCompositionBuilder>();
    std::vector<FakePlayer*> players; // every player made, newest last (owned by the TimelinePlayer)
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    NotificationCenter notifications;

    // The user's presets, in `folder` with a settings file of their own;
    // without, players adopt no last-used styling.
    PresetManager& usePresets(const QString& folder);
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<PresetManager> presets;
    std::shared_ptr<FakeDesktopPicture> desktopPicture = std::make_shared<FakeDesktopPicture>();
    std::vector<DesktopScreen> screens;

    TimelinePlayerServices services();
    FakePlayer* player() const { return players.empty() ? nullptr : players.back(); }
};

// A waveform reader the test holds: each read waits until released (or its
// pass is stopped, or 20 s pass: a load that waited for it would show as a
// read that timed out rather than hang the test), then gives `result` or
// throws; a stopped read gives nothing, as the real one does.
class HeldWaveforms {
public:
    SessionWaveforms result;
    bool throws = false;

    std::function<SessionWaveforms(const std::filesystem::path&, bool, bool, std::stop_token)> reader()
    {
        return [this](const std::filesystem::path&, bool, bool, std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            ++m_active;
            struct Done {
                HeldWaveforms& held;
                ~Done()
                {
                    --held.m_active;
                    held.m_released.notify_all();
                }
            } done { *this };
            const int ticket = ++m_reads;
            const bool released
                = m_released.wait_for(lock, stop, std::chrono::seconds(20), [&] { return ticket <= m_releasedUpTo; });
            if (stop.stop_requested()) {
                ++m_stopped;
                return SessionWaveforms {};
            }
            if (!released)
                ++m_timedOut;
            if (throws)
                throw std::runtime_error("unreadable");
            return result;
        };
    }
    // Lets every read started so far end.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_releasedUpTo = m_reads;
        m_released.notify_all();
    }
    int reads() const { return locked(m_reads); }
    int stopped() const { return locked(m_stopped); }
    int timedOut() const { return locked(m_timedOut); }
    // Whether no read is under way.
    bool idle() const { return locked(m_active) == 0; }
    ~HeldWaveforms()
    {
        // The reads run on worker threads and use this object.
        std::unique_lock lock(m_mutex);
        m_releasedUpTo = 1 << 30;
        m_released.notify_all();
        m_released.wait(lock, [this] { return m_active == 0; });
    }

private:
    int locked(const int& value) const
    {
        std::lock_guard lock(m_mutex);
        return value;
    }

    mutable std::mutex m_mutex;
    std::condition_variable_any m_released;
    int m_reads = 0;
    int m_releasedUpTo = 0;
    int m_stopped = 0;
    int m_timedOut = 0;
    int m_active = 0;
};

struct TimelinePlayerTestAccess {
    static void setDuration(TimelinePlayer& player, double value)
    {
        player.assign(player.m_duration, value, &TimelinePlayer::durationChanged);
    }
    static void setIsPlaying(TimelinePlayer& player, bool value)
    {
        player.assign(player.m_isPlaying, value, &TimelinePlayer::isPlayingChanged);
    }
    static void setPlaybackSpeed(TimelinePlayer& player, double value)
    {
        player.assign(player.m_playbackSpeed, value, &TimelinePlayer::playbackSpeedChanged);
    }
    static void setShowClickIndicators(TimelinePlayer& player, bool value)
    {
        player.assign(player.m_showClickIndicators, value, &TimelinePlayer::showClickIndicatorsChanged);
    }
    static void setIsGeneratingSubtitles(TimelinePlayer& player, bool value)
    {
        player.assign(player.m_isGeneratingSubtitles, value, &TimelinePlayer::isGeneratingSubtitlesChanged);
    }
    static void setClickIndicatorStyle(TimelinePlayer& player, qint32 value)
    {
        player.assign(player.m_clickIndicatorStyle, value, &TimelinePlayer::clickIndicatorStyleChanged);
    }
};
