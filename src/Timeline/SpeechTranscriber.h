// Turns one audio file of a session (a stem such as "mic.m4a", or any file
// with an audio track) into subtitle-sized stretches of recognised speech with
// per-word times, in seconds from the start of the file (for a stem, the
// session's source time).
//
// The file is cut into 55-second chunks that overlap by 2 seconds; each chunk
// is decoded in memory to the recognizer's samples and recognised on the
// device; a chunk whose result covers less than 95 % of 55 s is recognised
// again on a server, whose result replaces it only when it has more segments.
// The recognizer's words are grouped into segments of at most about 4 s and
// 8 words, split at pauses over 0.5 s (a gap of at most 0.5 s between words
// is closed, a longer one kept), and the repeats that the overlap
// causes are removed when the chunks are put together.
//
// The grouping and merging are pure functions over values (static members
// below); recognition is reached only through SpeechRecognizer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Model/Subtitle.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Speech/SpeechRecognizer.h"

struct TranscriptionSegment {
    std::string text; // the recognised words joined with single spaces
    double start = 0; // seconds
    double end = 0;
    std::vector<SubtitleWord> words; // in time order; may be empty
    friend bool operator==(const TranscriptionSegment&, const TranscriptionSegment&) = default;
};

struct TranscriptionError {
    enum class Kind { notAvailable, permissionDenied, noAudioTrack, recognitionFailed };
    Kind kind = Kind::recognitionFailed;
    std::string message; // recognitionFailed only

    static constexpr std::string_view typeName = "TranscriptionError";
    std::string localizedDescription() const;
    std::string debugDescription() const;
    friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;
};

// A run ended early because its stop token was set: nothing to report.
struct TranscriptionStopped {
    friend bool operator==(const TranscriptionStopped&, const TranscriptionStopped&) = default;
};

// Our own cases, the media layer's error when the file cannot be opened, or
// a stopped run.
using TranscriptionFailure = std::variant<TranscriptionError, MediaError, TranscriptionStopped>;
std::string localizedDescription(const TranscriptionFailure& failure);

using TranscriptionResult = std::expected<std::vector<TranscriptionSegment>, TranscriptionFailure>;

class SpeechTranscriber final {
public:
    using Progress = std::function<void(double fraction)>;
    struct RunStats {
        std::string locale; // empty until the run has determined it
        int totalChunks = 0; // chunks whose on-device recognition was started
        int serverFallbackAttempts = 0; // sparse chunks sent to the server
        int serverFallbackUsed = 0; // chunks whose server result was taken
        int serverFallbackFailures = 0; // server recognitions that failed
        // Stretches the recognizer took for speech that the run's result
        // leaves without a word, in chunks that no server recognition could
        // try again: what "found little" means to the person.
        int speechWithoutWords = 0;
        friend bool operator==(const RunStats&, const RunStats&) = default;
    };

    static constexpr double kChunkSeconds = 55.0;
    static constexpr double kChunkOverlapSeconds = 2.0;
    static constexpr int32_t kChunkTimescale = 600;
    static constexpr double kSparseThreshold = 0.95;
    static constexpr double kZeroLengthWordSeconds = 0.5;
    static constexpr double kGroupSeconds = 4.0;
    static constexpr int kGroupWords = 8;
    static constexpr double kPauseSeconds = 0.5;
    static constexpr double kLongSegmentPartsPerSecond = 0.25; // a part per 4 s
    static constexpr double kMinimumSegmentSeconds = 0.1;
    static constexpr double kOverlapToleranceSeconds = 0.3;

    // `makeRecognizer` is called once per run, on the run's thread.
    explicit SpeechTranscriber(SpeechRecognizerFactory makeRecognizer);

    // Transcribes the file's first audio track. Blocks for the whole run:
    // call it from a worker. `progress` is called on that worker with the
    // share of the audio recognised so far: as the recognizer moves through
    // a chunk (per stretch of speech) and after each chunk, rising. `stop` is
    // looked at before each chunk; a stopped run answers TranscriptionStopped.
    TranscriptionResult transcribe(
        const std::filesystem::path& audioPath, const Progress& progress, std::stop_token stop = {});

    // The statistics of the last (or running) run; read it after transcribe()
    // has returned, also after a failure.
    const RunStats& lastRunStats() const { return m_stats; }

    // ---- The pure steps ----------------------------------------------------------
    // [0, 55], [53, 108], [106, 161], ..., the last ending at `duration`;
    // none for a duration that is not above 0.
    static std::vector<MediaTimeRange> chunkRanges(double durationSeconds);
    // One recognizer segment, moved by the chunk's start, its words spread
    // evenly over it.
    static TranscriptionSegment makeSegment(const RecognizedSegment& segment, double chunkOffset);
    // Segment `index` ending at ends[index], its words spread evenly again.
    static TranscriptionSegment extendSegment(
        const TranscriptionSegment& segment, size_t index, const std::vector<double>& ends);
    // Recognizer-level segments of one recognition to subtitle-sized ones.
    static std::vector<TranscriptionSegment> assembleSegments(std::vector<TranscriptionSegment> segments);
    // The segments of all chunks, in chunk order, without the overlap's repeats.
    static std::vector<TranscriptionSegment> mergeChunkSegments(const std::vector<TranscriptionSegment>& segments);
    // The summed length of `segments` over the nominal chunk length; the
    // recognizer's own segments are measured, before assembly.
    static double coverage(const std::vector<TranscriptionSegment>& segments);

    // The user's current locale ("en_US"), for when no recognizer is there.
    static std::string currentLocaleIdentifier();

private:
    struct Recognized;
    // `progress` follows the on-device recognition through the chunk (0...1).
    std::expected<Recognized, TranscriptionError> transcribeChunk(SpeechRecognizer& recognizer,
        std::span<const int16_t> samples, double chunkOffset, const SpeechRecognizer::Progress& progress);
    // One recognition moved by the chunk's start: its segments assembled,
    // the words behind them, their coverage and the speech without words.
    std::expected<Recognized, TranscriptionError> performRecognition(SpeechRecognizer& recognizer,
        std::span<const int16_t> samples, RecognitionMode mode, double chunkOffset,
        const SpeechRecognizer::Progress& progress = {});

    SpeechRecognizerFactory m_makeRecognizer;
    RunStats m_stats;
};
