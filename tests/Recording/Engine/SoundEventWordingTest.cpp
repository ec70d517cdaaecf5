// What a take keeps and tells of its sound sources' events: the silences,
// outputs and clocks for the manifest, the notes of the recording panel and
// the sentences at the stop.
#include <gtest/gtest.h>

#include "Recording/Engine/SoundEventWording.h"

namespace {

using Kind = AudioCaptureEvent::Kind;
using Cause = SoundSilence::Cause;

// The take goes live 100 s into the host clock.
constexpr double kLive = 100;
// Passed in whole: notes use it as it stands, and sentences put "The" or "the" in front.
const QString kMicrophone = QStringLiteral("microphone “USB Mic”");

// Turns a time within the take into host clock time by adding kLive, so 3.0 becomes 103 s and a
// negative value lies before the take. Fields beyond kind, time and device keep their defaults;
// the clock test sets the skew afterwards.
SoundSourceEvent happened(SoundSource source, Kind kind, double secondsIntoTake, std::string device = {})
{
    return { source, { kind, MediaTime::fromSeconds(kLive + secondsIntoTake), std::move(device) } };
}

SoundSourceEvent mic(Kind kind, double at)
{
    return happened(SoundSource::microphone, kind, at);
}

SoundSourceEvent system(Kind kind, double at, std::string device = {})
{
    return happened(SoundSource::systemAudio, kind, at, std::move(device));
}

// An expected silence, in seconds from the start of the take, not in host clock time.
struct Silence {
    double from, to;
    Cause cause;
};

// Compares the silences in order, with a small tolerance because the times pass through MediaTime
// and have the start of the take subtracted. The size check comes first so that the loop cannot
// index past the expected list; when it fails, only this helper returns.
void expectSilences(const std::vector<SoundSilence>& got, const std::vector<Silence>& expected, const char* source)
{
    ASSERT_EQ(got.size(), expected.size()) << source;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].fromSeconds, expected[i].from, 1e-6) << source << " " << i;
        EXPECT_NEAR(got[i].toSeconds, expected[i].to, 1e-6) << source << " " << i;
        EXPECT_EQ(got[i].cause, expected[i].cause) << source << " " << i;
    }
}

} // namespace

TEST(SoundEventWording, EachHappeningIsKeptAndToldOnce)
{
    // The two sources lose the server 0.2 s apart and their gaps overlap, so this counts as one
    // outage. It runs from the earliest loss, 3.0, to the earliest return, 4.5, hence "1.5 s
    // later", while each source keeps its own silence.
    const std::vector<SoundSourceEvent> oneOutage { mic(Kind::ServerLost, 3.0), system(Kind::ServerLost, 3.2),
        mic(Kind::ServerBack, 4.5), system(Kind::ServerBack, 6.8) };
    const QString oneOutageSentence = QStringLiteral(
        "The sound server went away 3.0 s into the recording and came back 1.5 s later; the microphone is silent "
        "from 3.0 s to 4.5 s, the system audio from 3.2 s to 6.8 s.");
    // What is told of one happening: the short note for the panel and the sentence for the stop.
    // An empty sentence means that the happening gets a note only, as a changed output does.
    struct Told {
        const char* note;
        QString sentence;
    };
    struct Case {
        const char* what;
        std::vector<SoundSourceEvent> events;
        // The take's length in seconds. A silence with no return runs up to it, and events after
        // it are dropped: at length 8, an output change at 8.5 leaves no trace.
        double length;
        // The silences expected for each source. One ends only when that source itself is back:
        // ServerBackWithoutSource at 15.7 ends the outage but not the microphone's silence, which
        // goes on to 61.
        std::vector<Silence> mic;
        std::vector<Silence> system;
        std::vector<std::pair<double, std::string>> outputs;
        // In the order of the happenings, whatever the order of the events: the outage at 2.0 is
        // told before the one at 6.0 although its events come second.
        std::vector<Told> told;
    };
    // Wording rounds to one decimal while the silences keep the exact times: a microphone lost at
    // 3.04 of 8 s is told as "3.0 s", with its last 4.96 s as "5.0 s". A loss at -0.5 is moved to
    // 0, so the silence covers the whole take. In the case where the microphone's source returns
    // late, the outage ends at 4.5 with the system audio, the microphone stays silent until 7.0,
    // and the loss at 8.0 starts a second outage with its own note.
    const Case cases[] = {
        { "nothing happened", {}, 8, {}, {}, {}, {} },
        { "the microphone unplugged", { mic(Kind::SourceLost, 3.04) }, 8, { { 3.04, 8, Cause::deviceGone } }, {}, {},
            { { "microphone “USB Mic” went away at 3.0 s of 8.0 s",
                QStringLiteral("The microphone “USB Mic” went away 3.0 s into the recording; its last 5.0 s are "
                               "silence.") } } },
        { "both sources lost in one outage and back", oneOutage, 9, { { 3.0, 4.5, Cause::serverGone } },
            { { 3.2, 6.8, Cause::serverGone } }, {},
            { { "sound server gone from 3.0 s to 4.5 s", oneOutageSentence } } },
        { "the same, told in another order, one source's return before its loss",
            { system(Kind::ServerBack, 6.8), mic(Kind::ServerBack, 4.5), system(Kind::ServerLost, 3.2),
                mic(Kind::ServerLost, 3.0) },
            9, { { 3.0, 4.5, Cause::serverGone } }, { { 3.2, 6.8, Cause::serverGone } }, {},
            { { "sound server gone from 3.0 s to 4.5 s", oneOutageSentence } } },
        { "a server that does not come back", { system(Kind::ServerLost, 2.5), mic(Kind::ServerLost, 2.6) }, 9,
            { { 2.6, 9, Cause::serverGone } }, { { 2.5, 9, Cause::serverGone } }, {},
            { { "sound server gone from 2.5 s of 9.0 s",
                QStringLiteral("The sound server went away 2.5 s into the recording and did not come back; the "
                               "microphone is silent from 2.6 s to the end, the system audio from 2.5 s to the "
                               "end.") } } },
        { "two outages, the later one told last",
            { mic(Kind::ServerLost, 6.0), mic(Kind::ServerBack, 7.0), system(Kind::ServerLost, 2.0),
                system(Kind::ServerBack, 3.0) },
            9, { { 6.0, 7.0, Cause::serverGone } }, { { 2.0, 3.0, Cause::serverGone } }, {},
            { { "sound server gone from 2.0 s to 3.0 s",
                  QStringLiteral("The sound server went away 2.0 s into the recording and came back 1.0 s later; the "
                                 "system audio is silent from 2.0 s to 3.0 s.") },
                { "sound server gone from 6.0 s to 7.0 s",
                    QStringLiteral("The sound server went away 6.0 s into the recording and came back 1.0 s later; "
                                   "the microphone is silent from 6.0 s to 7.0 s.") } } },
        { "the server back without the microphone's source",
            { mic(Kind::ServerLost, 10.2), mic(Kind::ServerBackWithoutSource, 15.7) }, 61,
            { { 10.2, 61, Cause::serverGone } }, {}, {},
            { { "sound server gone from 10.2 s to 15.7 s without the microphone “USB Mic”",
                QStringLiteral("The sound server went away 10.2 s into the recording and came back 5.5 s later "
                               "without the microphone “USB Mic”; the microphone is silent from 10.2 s to the "
                               "end.") } } },
        { "the server back with the system audio, the microphone's source only later",
            { mic(Kind::ServerLost, 3.0), system(Kind::ServerLost, 3.1), mic(Kind::ServerBackWithoutSource, 4.6),
                system(Kind::ServerBack, 4.5), mic(Kind::ServerBack, 7.0), mic(Kind::ServerLost, 8.0),
                mic(Kind::ServerBackWithoutSource, 8.5) },
            9, { { 3.0, 7.0, Cause::serverGone }, { 8.0, 9, Cause::serverGone } }, { { 3.1, 4.5, Cause::serverGone } },
            {},
            { { "sound server gone from 3.0 s to 4.5 s",
                  QStringLiteral("The sound server went away 3.0 s into the recording and came back 1.5 s later; the "
                                 "microphone is silent from 3.0 s to 7.0 s, the system audio from 3.1 s to 4.5 s.") },
                { "sound server gone from 8.0 s to 8.5 s without the microphone “USB Mic”",
                    QStringLiteral("The sound server went away 8.0 s into the recording and came back 0.5 s later "
                                   "without the microphone “USB Mic”; the microphone is silent from 8.0 s to the "
                                   "end.") } } },
        { "the system audio followed the output", { system(Kind::OutputChanged, 3.12, "Headphones") }, 8, {}, {},
            { { 3.12, "Headphones" } }, { { "system audio followed the output to “Headphones” at 3.1 s", {} } } },
        { "before the take is its start, after its end is left out",
            { mic(Kind::SourceLost, -0.5), system(Kind::OutputChanged, 8.5, "Headphones") }, 8,
            { { 0, 8, Cause::deviceGone } }, {}, {},
            { { "microphone “USB Mic” went away at 0.0 s of 8.0 s",
                QStringLiteral("The microphone “USB Mic” went away 0.0 s into the recording; its last 8.0 s are "
                               "silence.") } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start and end are given in host clock time, like the events; what comes back is counted
        // from the start of the take.
        const SoundEventWording wording = wordSoundEvents(
            c.events, MediaTime::fromSeconds(kLive), MediaTime::fromSeconds(kLive + c.length), kMicrophone);
        expectSilences(wording.micSilences, c.mic, "microphone");
        expectSilences(wording.systemAudioSilences, c.system, "system audio");
        // The sizes must match before the loop, which indexes both lists by the expected count.
        ASSERT_EQ(wording.outputChanges.size(), c.outputs.size());
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_NEAR(wording.outputChanges[i].atSeconds, c.outputs[i].first, 1e-6);
            EXPECT_EQ(wording.outputChanges[i].deviceName, c.outputs[i].second);
        }
        ASSERT_EQ(wording.notes.size(), c.told.size());
        for (std::size_t i = 0; i < c.told.size(); ++i) {
            // The expected notes are UTF-8 bytes with curly quotes in them, so they are converted
            // explicitly before comparing.
            EXPECT_EQ(wording.notes[i].note, QString::fromUtf8(c.told[i].note));
            // A case without a sentence leaves a null QString here, which compares equal to an
            // empty one.
            EXPECT_EQ(wording.notes[i].sentence, c.told[i].sentence);
        }
    }
}

// A source's clock that runs further off than its sound can be followed is
// kept for the manifest and told, with how far off and from when; one told
// after the take's end is not.
TEST(SoundEventWording, AClockTooFarOffIsKeptAndTold)
{
    // happened() has no parameter for the skew, so it is set on the finished event. It is a signed
    // fraction: 0.021 is 2.1 % fast, -0.012 is 1.2 % slow.
    const auto clockOff = [](SoundSource source, double skew, double at) {
        SoundSourceEvent off = happened(source, Kind::ClockOutOfReach, at);
        off.event.clockSkew = skew;
        return off;
    };
    // The third event lies at 8.5 in a take of 8 s. Were it not dropped, its 0.05 could take the
    // place of the microphone's 0.021 or add a third note.
    const SoundEventWording wording = wordSoundEvents(
        { clockOff(SoundSource::systemAudio, -0.012, 2.5), clockOff(SoundSource::microphone, 0.021, 4.0),
            clockOff(SoundSource::microphone, 0.05, 8.5) },
        MediaTime::fromSeconds(kLive), MediaTime::fromSeconds(kLive + 8), kMicrophone);
    ASSERT_TRUE(wording.micClockOutOfReach.has_value());
    EXPECT_DOUBLE_EQ(wording.micClockOutOfReach->skew, 0.021);
    EXPECT_NEAR(wording.micClockOutOfReach->fromSeconds, 4.0, 1e-6);
    ASSERT_TRUE(wording.systemAudioClockOutOfReach.has_value());
    EXPECT_DOUBLE_EQ(wording.systemAudioClockOutOfReach->skew, -0.012);
    // The microphone's note comes first although the system audio's clock went off earlier, at 2.5
    // against 4.0, so these notes are not in order of time.
    ASSERT_EQ(wording.notes.size(), 2u);
    EXPECT_EQ(wording.notes[0].note,
        QStringLiteral("the clock of the microphone “USB Mic” ran 2.1 % fast from 4.0 s, too far off to keep in time"));
    // The consequence depends on the direction: a fast clock leaves the sound later and later
    // behind the picture, a slow one leaves short gaps. The sign itself is told as "fast" or
    // "slow", never as a minus.
    EXPECT_EQ(wording.notes[0].sentence,
        QStringLiteral("The clock of the microphone “USB Mic” ran 2.1 % fast, too far off to keep its sound in time "
                       "with the picture: from 4.0 s on, its sound lies later and later behind the picture."));
    EXPECT_EQ(wording.notes[1].sentence,
        QStringLiteral("The clock of the system audio ran 1.2 % slow, too far off to keep its sound in time with the "
                       "picture: from 2.5 s on, its sound has short gaps where it fell behind."));
    // A clock that is too far off is no silence, so the microphone's list stays empty.
    EXPECT_TRUE(wording.micSilences.empty());
}

TEST(SoundEventWording, MomentsReadAsThePersonReadsThem)
{
    // Below a minute the time has one decimal and a unit; from 60 s on it reads like a clock,
    // without either. 754.9 is 12 minutes and 34.9 seconds and shows as 12:34, so the fraction is
    // cut, not rounded. 3723 is 1 hour, 2 minutes and 3 seconds, where the minutes are padded to
    // two digits as well.
    const std::pair<double, const char*> cases[]
        = { { 0, "0.0 s" }, { 59.94, "59.9 s" }, { 60, "1:00" }, { 754.9, "12:34" }, { 3723, "1:02:03" } };
    for (const auto& [seconds, read] : cases)
        EXPECT_EQ(recordingTime(seconds), QString::fromUtf8(read)) << seconds;
}
