// The identity and timing of one recording: its session folder, when the
// folder was made, when the recording went live and ended, and how long its
// screen stem lasts once measured.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

struct RecordingSession {
    QString id; // the folder's name: the start time as "yyyy-MM-dd_HH-mm-ss"
    QString folderPath; // the session folder
    QDateTime startTime; // just after the folder was made; the manifest's "created"
    // When the recording went live (the end of the countdown). The wall-clock
    // duration counts from here, so the countdown is not part of it.
    std::optional<QDateTime> liveTime;
    std::optional<QDateTime> endTime; // set by the stop
    std::optional<double> mediaDuration; // seconds of "screen.mov", set by the stop when readable

    // The media duration when known; otherwise the end (or `now` while open)
    // minus the moment the recording went live (or the folder's creation
    // when it never went live). Not checked for order.
    double duration(const QDateTime& now) const;
};
