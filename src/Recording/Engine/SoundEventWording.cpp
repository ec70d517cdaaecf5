/*
 * Turns the raw events of the sound captures into silences, output changes and clock trouble in
 * seconds of the recording, and into notes a person can read. wordSoundEvents runs readEvents
 * first, because the tell functions work only from the lists it fills; each of them then appends
 * its notes to the same SoundEventWording. Moments at which the server returned without a source
 * travel beside it in a separate list, as they shape the wording but are no silences. A note has a
 * short form and, where there is more to say, a full sentence. recordingTime formats the times in
 * all of them.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <QStringList>

#include "Recording/Engine/SoundEventWording.h"

namespace {

// Moments at which a source's capture found the sound server back without
// that source (ServerBackWithoutSource), in seconds into the take.
using ServerBackWithout = std::vector<std::pair<SoundSource, double>>;

// Each source's own silences and the outputs followed, from what its capture
// said.
void readEvents(std::vector<SoundSourceEvent> events, MediaTime live, MediaTime end, SoundEventWording& wording,
    ServerBackWithout& backWithout)
{
    // Kept from going negative, because std::clamp below requires its upper bound not to lie under
    // its lower one.
    const double length = std::max(0.0, (end - live).seconds());
    // Events from before the recording went live count as its start: a server lost 2 s earlier is
    // silent from 0.
    const auto secondsOf = [&](MediaTime at) { return std::clamp((at - live).seconds(), 0.0, length); };
    const auto silencesOf = [&](SoundSource source) -> std::vector<SoundSilence>& {
        return source == SoundSource::microphone ? wording.micSilences : wording.systemAudioSilences;
    };
    // The sources' threads hand their events over separately: read in the
    // order they happened, those of one moment as they came.
    std::ranges::stable_sort(events, {}, [](const SoundSourceEvent& e) { return e.event.at; });
    // For each source, the start of the outage still open; empty while the server is there.
    std::map<SoundSource, std::optional<double>> serverGoneSince;
    for (const SoundSourceEvent& happened : events) {
        const AudioCaptureEvent& event = happened.event;
        // What happened after the stop is no part of the recording; an event exactly at the end
        // still counts.
        if (event.at > end)
            continue;
        const double at = secondsOf(event.at);
        // The first event of a source creates its entry, with no outage open.
        std::optional<double>& gone = serverGoneSince[happened.source];
        switch (event.kind) {
        case AudioCaptureEvent::Kind::SourceLost:
            // A lost device is silent to the end, so its silence is closed at once.
            silencesOf(happened.source).push_back({ at, length, SoundSilence::Cause::deviceGone });
            break;
        case AudioCaptureEvent::Kind::ServerLost:
            // Only the first loss sets the start: lost at 10, again at 12 and back at 15 gives one
            // silence from 10 to 15.
            if (!gone)
                gone = at;
            break;
        case AudioCaptureEvent::Kind::ServerBack:
            // A return without a loss before it adds no silence.
            if (gone)
                silencesOf(happened.source).push_back({ *gone, at, SoundSilence::Cause::serverGone });
            gone.reset();
            break;
        case AudioCaptureEvent::Kind::ServerBackWithoutSource:
            // The source stays silent: its silence ends only with its own
            // return (ServerBack), but the server's outage ends here.
            if (gone)
                backWithout.push_back({ happened.source, at });
            break;
        case AudioCaptureEvent::Kind::OutputChanged:
            wording.outputChanges.push_back({ at, event.deviceDescription });
            break;
        // Each source has one place for this; should several such events come, the latest replaces
        // the earlier ones.
        case AudioCaptureEvent::Kind::ClockOutOfReach:
            (happened.source == SoundSource::microphone ? wording.micClockOutOfReach
                                                        : wording.systemAudioClockOutOfReach)
                = ClockOutOfReach { event.clockSkew, at };
            break;
        }
    }
    // An outage still open after the last event lasts to the end of the recording.
    for (const auto& [source, gone] : serverGoneSince)
        if (gone)
            silencesOf(source).push_back({ *gone, length, SoundSilence::Cause::serverGone });
}

// With a length of 90 and a loss at 30, the note says "at 30.0 s of 1:30" and the sentence says
// that the last 1:00 are silence.
void tellMicrophoneGone(const QString& microphone, double length, SoundEventWording& wording)
{
    for (const SoundSilence& silence : wording.micSilences) {
        if (silence.cause != SoundSilence::Cause::deviceGone)
            continue;
        const QString at = recordingTime(silence.fromSeconds);
        wording.notes.push_back({ QStringLiteral("%1 went away at %2 of %3").arg(microphone, at, recordingTime(length)),
            QStringLiteral("The %1 went away %2 into the recording; its last %3 are silence.")
                .arg(microphone, at, recordingTime(length - silence.fromSeconds)) });
    }
}

// The sound server going away silences every source at once: told once,
// with each source it silenced and until when (each is heard again from its
// own first sound). The server is back when the first source is heard again,
// or when a source's capture found it back without that source: then the
// outage is over although that source stays silent, and is told so.
void tellServerOutages(
    const QString& microphone, double length, const ServerBackWithout& backWithout, SoundEventWording& wording)
{
    struct Silenced {
        // The kind is matched against backWithout; the source below is the general word used in
        // the sentence, not the device's name.
        SoundSource kind = SoundSource::microphone;
        QString source;
        double from = 0;
        double to = 0;
    };
    // Each inner list is one outage and holds at least one source, which std::ranges::min relies
    // on further down.
    std::vector<std::vector<Silenced>> outages;
    // The microphone goes first, so it also leads the list of silent sources within an outage.
    for (const auto& [kind, silences, name] :
        { std::tuple { SoundSource::microphone, &wording.micSilences, QStringLiteral("microphone") },
            std::tuple { SoundSource::systemAudio, &wording.systemAudioSilences, QStringLiteral("system audio") } }) {
        for (const SoundSilence& silence : *silences) {
            if (silence.cause != SoundSilence::Cause::serverGone)
                continue;
            // Only the starts are compared, since the sources fall silent together but are heard
            // again at different times. Being close to one member is enough to join.
            auto same = std::ranges::find_if(outages, [&](const std::vector<Silenced>& outage) {
                return std::ranges::any_of(outage, [&](const Silenced& other) {
                    return std::abs(other.from - silence.fromSeconds) <= kSameOutageSeconds;
                });
            });
            const Silenced silenced { kind, name, silence.fromSeconds, silence.toSeconds };
            if (same == outages.end())
                outages.push_back({ silenced });
            else
                same->push_back(silenced);
        }
    }
    // Outages were gathered source by source; this puts them in order of time. One of the
    // microphone at 40 would otherwise precede one of the system audio at 10.
    std::ranges::sort(outages, {},
        [](const std::vector<Silenced>& outage) { return std::ranges::min(outage, {}, &Silenced::from).from; });
    for (const std::vector<Silenced>& outage : outages) {
        const double from = std::ranges::min(outage, {}, &Silenced::from).from;
        // The earliest end of a silence is the first guess; a report that the server was back
        // without a source may move it earlier.
        double firstBack = std::ranges::min(outage, {}, &Silenced::to).to;
        // A report belongs to this outage only if it falls within the silence of the same source,
        // both ends included.
        const auto foundBackWithout
            = [&](const Silenced& silenced, double at) { return at >= silenced.from && at <= silenced.to; };
        for (const auto& [source, at] : backWithout)
            if (std::ranges::any_of(
                    outage, [&](const Silenced& s) { return s.kind == source && foundBackWithout(s, at); }))
                firstBack = std::min(firstBack, at);
        // Silences that were never ended reach exactly to length, so an earlier moment means the
        // server did return.
        const bool back = firstBack < length;
        // The sources the server came back without, silent to the end.
        QStringList missing;
        // Both conditions are needed: a source reported absent may have come back later, and one
        // silent to the end may have had no report.
        for (const Silenced& silenced : outage)
            if (back && silenced.to >= length && std::ranges::any_of(backWithout, [&](const auto& b) {
                    return b.first == silenced.kind && foundBackWithout(silenced, b.second);
                }))
                missing << (silenced.kind == SoundSource::microphone ? microphone : QStringLiteral("system audio"));
        QStringList silent;
        for (const Silenced& silenced : outage) {
            // Only the first part has the verb "is silent"; the following ones lean on it.
            const QString until = silenced.to < length ? recordingTime(silenced.to) : QStringLiteral("the end");
            silent << (silent.isEmpty() ? QStringLiteral("the %1 is silent from %2 to %3")
                                        : QStringLiteral("the %1 from %2 to %3"))
                          .arg(silenced.source, recordingTime(silenced.from), until);
        }
        const QString without = missing.isEmpty()
            ? QString()
            : QStringLiteral(" without the %1").arg(missing.join(QStringLiteral(" and the ")));
        // Example with a length of 60: the microphone is silent from 10 to 60, with the server
        // found back without it at 20, and the system audio from 10 to 25. firstBack becomes 20,
        // so the note reads "gone from 10.0 s to 20.0 s without the" and the microphone's name,
        // and the sentence says it came back 10.0 s later.
        const QString note = back
            ? QStringLiteral("sound server gone from %1 to %2%3")
                  .arg(recordingTime(from), recordingTime(firstBack), without)
            : QStringLiteral("sound server gone from %1 of %2").arg(recordingTime(from), recordingTime(length));
        const QString sentence = back
            ? QStringLiteral("The sound server went away %1 into the recording and came back %2 later%3; %4.")
                  .arg(recordingTime(from), recordingTime(firstBack - from), without, silent.join(QStringLiteral(", ")))
            : QStringLiteral("The sound server went away %1 into the recording and did not come back; %2.")
                  .arg(recordingTime(from), silent.join(QStringLiteral(", ")));
        wording.notes.push_back({ note, sentence });
    }
}

// These notes have the short form only; their sentence stays empty.
void tellOutputChanges(SoundEventWording& wording)
{
    for (const OutputChange& change : wording.outputChanges)
        wording.notes.push_back({ QStringLiteral("system audio followed the output to “%1” at %2")
                                      .arg(QString::fromStdString(change.deviceName), recordingTime(change.atSeconds)),
            {} });
}

// A clock too far off to follow: its sound could not be kept on the picture,
// from the moment it lay off it.
void tellClocksOutOfReach(const QString& microphone, SoundEventWording& wording)
{
    // The microphone is called by its device name here, the system audio by the general term.
    for (const auto& [clock, source] : { std::pair { wording.micClockOutOfReach, microphone },
             std::pair { wording.systemAudioClockOutOfReach, QStringLiteral("system audio") } }) {
        if (!clock)
            continue;
        // A fast clock delivers more sound than the time it covers, which pushes the sound back; a
        // slow one delivers too little and leaves gaps. Hence the two endings of the sentence.
        const bool fast = clock->skew > 0;
        // A skew of 0.02 gives "2.0 % fast", -0.015 gives "1.5 % slow". The lone percent sign
        // stays, as no digit follows it.
        const QString howFar = QStringLiteral("%1 % %2")
                                   .arg(std::abs(clock->skew) * 100, 0, 'f', 1)
                                   .arg(fast ? QStringLiteral("fast") : QStringLiteral("slow"));
        const QString from = recordingTime(clock->fromSeconds);
        wording.notes.push_back({ QStringLiteral("the clock of the %1 ran %2 from %3, too far off to keep in time")
                                      .arg(source, howFar, from),
            QStringLiteral("The clock of the %1 ran %2, too far off to keep its sound in time with the picture: "
                           "from %3 on, %4.")
                .arg(source, howFar, from,
                    fast ? QStringLiteral("its sound lies later and later behind the picture")
                         : QStringLiteral("its sound has short gaps where it fell behind")) });
    }
}

} // namespace

SoundEventWording wordSoundEvents(
    const std::vector<SoundSourceEvent>& events, MediaTime live, MediaTime end, const QString& microphone)
{
    SoundEventWording wording;
    ServerBackWithout backWithout;
    // Has to come first: the calls below only read what it has filled in.
    readEvents(events, live, end, wording, backWithout);
    // Must be computed just as in readEvents: the wording compares the ends of silences with it to
    // tell "to the end" from a return.
    const double length = std::max(0.0, (end - live).seconds());
    // Notes are grouped by kind in the order of these calls, not sorted by time across kinds.
    tellMicrophoneGone(microphone, length, wording);
    tellServerOutages(microphone, length, backWithout, wording);
    tellOutputChanges(wording);
    tellClocksOutOfReach(microphone, wording);
    return wording;
}

SoundEventNote microphoneRecordedInstead(const QString& chosen, const QString& recorded)
{
    // Both names go into one arg call, which replaces them in a single pass; a device name
    // containing "%2" is therefore left as it is.
    return { QStringLiteral("microphone “%1” not connected, “%2” recorded instead").arg(chosen, recorded),
        QStringLiteral("The microphone “%1” was not connected; “%2” was recorded instead.").arg(chosen, recorded) };
}

// Under a minute the time has one decimal, above it the fraction is cut off: 12.34 gives "12.3 s",
// 75.9 gives "1:15".
QString recordingTime(double seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    const auto whole = int64_t(seconds);
    const QString secondsOfMinute = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (whole < 3600)
        return QStringLiteral("%1:%2").arg(whole / 60).arg(secondsOfMinute);
    // Minutes are padded only when hours precede them: 3725 is 1 hour, 62 % 60 = 2 minutes and 5
    // seconds, so "1:02:05".
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondsOfMinute);
}
