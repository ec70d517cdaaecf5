// The recording's word on its sources: why a switched-on source is off, the
// notes the status line carries and the sentences told after the stop, what
// befell the sound sources' captures as they came, and the panel's mark for a
// microphone that is not being recorded. What is told is worded by
// SoundEventWording; this keeps it and shows it.
#include <algorithm>
#include <tuple>

#include <QPointer>

#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Recording/Engine/AudioStemRecorder.h"
#include "Recording/Engine/CameraBubblePresenter.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Recording/Engine/SoundEventWording.h"

QString ScreenRecorder::cameraUnavailableReason() const
{
    if (m_availableCameras.empty())
        return QStringLiteral("no camera connected");
    if (!m_hasCameraPermission)
        return m_cameraAccess.advice.isEmpty() ? QStringLiteral("the camera may not be opened") : m_cameraAccess.advice;
    return QStringLiteral("no camera chosen");
}

QString ScreenRecorder::microphoneUnavailableReason() const
{
    if (!m_hasMicrophonePermission)
        return m_microphoneAccess.advice.isEmpty() ? QStringLiteral("the microphone may not be used")
                                                   : m_microphoneAccess.advice;
    if (m_availableMicrophones.empty())
        return QStringLiteral("no microphone connected");
    return QStringLiteral("no microphone chosen");
}

void ScreenRecorder::noteSourceOff(const QString& note)
{
    if (!m_sourceNotes.contains(note))
        m_sourceNotes.push_back(note);
}

void ScreenRecorder::noteSourceShortfall(const QString& note, const QString& sentence)
{
    noteSourceOff(note);
    if (!m_shortfalls.contains(sentence))
        m_shortfalls.push_back(sentence);
}

void ScreenRecorder::noteMicrophoneNotRecorded(const QString& reason)
{
    // Said after the stop as well: the panel's mark is gone by then, and an
    // editor opening on a take without its voice would not say why.
    QString why = reason;
    while (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    noteSourceShortfall(QStringLiteral("microphone off: ") + why,
        QStringLiteral("The %1 was not recorded: %2.").arg(microphoneName(), why));
}

QString ScreenRecorder::microphoneName() const
{
    const std::optional<AudioInputDevice>& microphone
        = m_recordedMicrophone ? m_recordedMicrophone : m_selectedMicrophone;
    return microphone ? QStringLiteral("microphone “%1”").arg(microphone->name) : QStringLiteral("microphone");
}

std::function<void(const AudioCaptureEvent&)> ScreenRecorder::soundEventHandler(SoundSource source)
{
    QPointer<ScreenRecorder> guard(this);
    return [guard, source](const AudioCaptureEvent& event) {
        postToMain([guard, source, event] {
            if (!guard || guard->m_phase == Phase::idle)
                return;
            guard->m_soundEvents.push_back({ source, event });
            guard->showSoundEvent(source, event);
        });
    };
}

void ScreenRecorder::showSoundEvent(SoundSource source, const AudioCaptureEvent& event)
{
    if (source != SoundSource::microphone || m_phase == Phase::finishing)
        return;
    switch (event.kind) {
    case AudioCaptureEvent::Kind::SourceLost:
    case AudioCaptureEvent::Kind::ServerLost:
        m_microphoneGone = true;
        break;
    case AudioCaptureEvent::Kind::ServerBack:
        m_microphoneGone = false;
        break;
    case AudioCaptureEvent::Kind::ServerBackWithoutSource:
    case AudioCaptureEvent::Kind::OutputChanged:
    case AudioCaptureEvent::Kind::ClockOutOfReach:
        return;
    }
    setMicrophoneNotRecorded(m_microphoneGone || m_microphoneSilent);
}

void ScreenRecorder::checkMicrophoneDelivering()
{
    if (!m_micRecorder || !m_liveSampleTime || !m_services.sampleClock)
        return;
    // By the rule the stop tells a silent end by: no sound for longer than
    // kStoppedDeliveringSeconds, from going live when none came yet. A quiet
    // room still delivers its quiet; a microphone that delivers nothing
    // leaves the meter where its last level put it, so it is said at once.
    const MediaTime now = m_services.sampleClock();
    const MediaTime heardUntil
        = MediaTime::max(m_micRecorder->receivedUntil().value_or(*m_liveSampleTime), *m_liveSampleTime);
    const bool silent = (now - heardUntil).seconds() > kStoppedDeliveringSeconds;
    if (silent == m_microphoneSilent)
        return;
    m_microphoneSilent = silent;
    if (silent)
        qCWarning(Log::recording(), "The %s has delivered no sound for %.1f s", qUtf8Printable(microphoneName()),
            (now - heardUntil).seconds());
    else
        qCInfo(Log::recording(), "The %s delivers sound again", qUtf8Printable(microphoneName()));
    setMicrophoneNotRecorded(m_microphoneGone || m_microphoneSilent);
}

void ScreenRecorder::setMicrophoneNotRecorded(bool notRecorded)
{
    m_microphoneNotRecorded = notRecorded;
    m_cameraPiP->showMicrophoneNotRecorded(notRecorded);
}

void ScreenRecorder::noteSoundEvents()
{
    if (!m_liveSampleTime || !m_endSampleTime)
        return;
    SoundEventWording wording = wordSoundEvents(m_soundEvents, *m_liveSampleTime, *m_endSampleTime, microphoneName());
    m_micSilences = std::move(wording.micSilences);
    m_systemAudioSilences = std::move(wording.systemAudioSilences);
    m_outputChanges = std::move(wording.outputChanges);
    m_micClockOutOfReach = wording.micClockOutOfReach;
    m_systemAudioClockOutOfReach = wording.systemAudioClockOutOfReach;
    for (const SoundEventNote& told : wording.notes) {
        if (told.isShortfall()) {
            qCCritical(Log::recording(), "%s", qUtf8Printable(told.note));
            noteSourceShortfall(told.note, told.sentence);
        } else {
            qCInfo(Log::recording(), "%s", qUtf8Printable(told.note));
            noteSourceOff(told.note);
        }
    }
}

void ScreenRecorder::noteSilentEnds()
{
    // A source that stops delivering leaves silence to the end of its stem,
    // which keeps it in sync but is easily taken for a quiet room; a pause
    // shorter than a source's longest block (two seconds) is not told. A
    // silence whose cause is known is told with it (noteSoundEvents()).
    constexpr double kToldAfterSeconds = kStoppedDeliveringSeconds;
    const QString microphone = microphoneName();
    for (const auto& [writer, source, known] :
        { std::tuple { m_systemAudioRecorder, QStringLiteral("system audio"), &m_systemAudioSilences },
            std::tuple { m_micRecorder, microphone, &m_micSilences } }) {
        const std::optional<AudioStemRecorder::SoundEnd> end = writer ? writer->soundEnd() : std::nullopt;
        if (!end || end->stemEndSeconds - end->lastSoundSeconds <= kToldAfterSeconds)
            continue;
        const double lastSound = end->lastSoundSeconds;
        if (std::ranges::any_of(*known, [&](const SoundSilence& silence) {
                return silence.toSeconds >= end->stemEndSeconds - kToldAfterSeconds
                    && silence.fromSeconds <= lastSound + kToldAfterSeconds;
            }))
            continue;
        const QString at = recordingTime(end->lastSoundSeconds);
        const QString length = recordingTime(end->stemEndSeconds);
        const QString silent = recordingTime(end->stemEndSeconds - end->lastSoundSeconds);
        const QString note = QStringLiteral("%1 stopped delivering sound at %2 of %3").arg(source, at, length);
        qCCritical(Log::recording(), "%s", qUtf8Printable(note));
        noteSourceShortfall(note,
            QStringLiteral("The %1 stopped delivering sound %2 into the recording; its last %3 are silence.")
                .arg(source, at, silent));
    }
}

QString ScreenRecorder::withSourceNotes(const QString& status) const
{
    if (m_sourceNotes.isEmpty())
        return status;
    return status + QStringLiteral(" (") + m_sourceNotes.join(QStringLiteral("; ")) + QStringLiteral(")");
}
