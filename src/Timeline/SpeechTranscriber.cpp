/*
 * Speech recognition runs here over an audio file, one chunk after another on the calling thread.
 * For each chunk, transcribe() decodes samples and hands them to transcribeChunk(), which asks
 * performRecognition() for an on-device result and, when that is sparse, for a server one.
 * performRecognition() moves the recognizer's times from the chunk to the file, so everything
 * after it works in seconds of the file, and groups the words through assembleSegments(). Once the
 * last chunk is through, mergeChunkSegments() joins the results, which must still be in chunk
 * order. m_stats is filled along the way without a lock, so an object serves one run at a time.
 */
#include <algorithm>
#include <cmath>

#include <QLocale>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/System/Log.h"
#include "Timeline/SpeechTranscriber.h"

namespace {

// Runs of spaces and spaces at either end give no empty pieces: " a  b " gives "a" and "b", and an
// empty text gives none. A tab does not split, so it stays inside its piece.
std::vector<std::string> splitAtSpaces(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string::npos ? text.size() : space;
        if (end > at)
            pieces.push_back(text.substr(at, end - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    return pieces;
}

// An empty range gives an empty text. The pieces from splitAtSpaces() are never empty, so exactly
// one space ends up between two of them.
std::string joined(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last)
{
    std::string text;
    for (auto it = first; it != last; ++it) {
        if (!text.empty())
            text += ' ';
        text += *it;
    }
    return text;
}

// Word k of m spread evenly over [start, end].
SubtitleWord spreadWord(std::string text, double start, double end, size_t k, size_t m)
{
    // Word 1 of 4 over [10, 12] gets [10.5, 11]. The end of word k and the start of word k + 1
    // come from the same expression, so neighbours meet without a gap. m must be above 0, which
    // the callers' loops over k < m ensure.
    const double span = end - start;
    return { std::move(text), start + span * double(k) / double(m), start + span * double(k + 1) / double(m) };
}

bool isBlankOfSpacesAndTabs(const std::string& text)
{
    // An empty text counts as blank too, since nothing is found in it.
    return text.find_first_not_of(" \t") == std::string::npos;
}

// One chunk of the file's audio as the recognizer takes it, decoded in
// memory: no file exists per chunk, so runs of several editors never meet.
std::expected<std::vector<int16_t>, TranscriptionError> decodeChunk(
    const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTimeRange& range)
{
    auto failed = [](const std::string& detail) {
        return std::unexpected(
            TranscriptionError { TranscriptionError::Kind::recognitionFailed, "Audio chunk export failed: " + detail });
    };
    auto reader = MediaReader::openAudio(asset, trackID, { SpeechRecognizer::kSampleRate, 1 }, range);
    if (!reader)
        return failed(reader.error().localizedDescription());
    std::vector<int16_t> samples;
    // The reservation is only an estimate that saves reallocations; the buffers decide how many
    // samples there are.
    samples.reserve(size_t(range.duration.seconds() * SpeechRecognizer::kSampleRate) + 1024);
    while (std::optional<AudioSampleBuffer> buffer = (*reader)->nextAudioBuffer()) {
        // Clamping comes before scaling because decoded floats can exceed full scale and would not
        // fit 16 bits: 1.2 becomes 32767, and -1.0 becomes -32767.
        for (const float v : buffer->floatSamples())
            samples.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    }
    // The loop above ends in the same way at the end of the range and on a read error; only the
    // status tells them apart. Without this check a chunk cut short would be recognised as if it
    // were whole.
    if ((*reader)->status() == MediaReaderStatus::Failed)
        return failed((*reader)->error() ? (*reader)->error()->localizedDescription() : std::string("read failed"));
    return samples;
}

// [start, end] in seconds of the file.
struct Span {
    double start = 0;
    double end = 0;
};

// How many of the `heard` stretches hold none of the `words`. Stretches heard
// twice (in both chunks of an overlap) count once.
int countWithoutWords(std::vector<Span> heard, const std::vector<Span>& words)
{
    // Joining in one pass needs the stretches in order of their start, as each is compared with
    // the last joined one alone. [50, 54] and [53, 56] become [50, 56], and a word at [55, 55.4]
    // then accounts for both.
    std::sort(heard.begin(), heard.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> joined;
    for (const Span& span : heard) {
        // A stretch may lie wholly inside the one before it, so the later of the two ends is kept.
        if (!joined.empty() && span.start <= joined.back().end)
            joined.back().end = std::max(joined.back().end, span.end);
        else
            joined.push_back(span);
    }
    return int(std::count_if(joined.begin(), joined.end(), [&](const Span& span) {
        // A word that merely touches a stretch's edge does not count as being in it, while a word
        // without length inside the stretch does.
        return std::none_of(
            words.begin(), words.end(), [&](const Span& w) { return w.start < span.end && w.end > span.start; });
    }));
}

} // namespace

// What one recognition of one chunk yields, with all times already in seconds of the file. The
// words are kept beside the segments because assembly closes gaps and drops very short segments,
// which would falsify the search for speech without words.
struct SpeechTranscriber::Recognized {
    std::vector<TranscriptionSegment> segments; // assembled
    double coverage = 0; // of the recognizer's own segments
    std::vector<Span> words; // the recognizer's own segments
    std::vector<Span> speechWithoutWords;
};

std::string TranscriptionError::localizedDescription() const
{
    switch (kind) {
    case Kind::notAvailable:
        return "Speech recognition is not available on this device";
    case Kind::permissionDenied:
        return "Speech recognition permission was denied";
    case Kind::noAudioTrack:
        return "No audio track found to transcribe";
    case Kind::recognitionFailed:
        return "Speech recognition failed: " + message;
    }
    return {};
}

std::string TranscriptionError::debugDescription() const
{
    switch (kind) {
    case Kind::notAvailable:
        return "notAvailable";
    case Kind::permissionDenied:
        return "permissionDenied";
    case Kind::noAudioTrack:
        return "noAudioTrack";
    case Kind::recognitionFailed:
        return "recognitionFailed(" + message + ")";
    }
    return {};
}

std::string localizedDescription(const TranscriptionFailure& failure)
{
    // The last return stands for every alternative not tested above it, so a new alternative in
    // TranscriptionFailure needs a test of its own here or it is reported as a stopped run.
    if (const auto* error = std::get_if<TranscriptionError>(&failure))
        return error->localizedDescription();
    if (const auto* error = std::get_if<MediaError>(&failure))
        return error->localizedDescription();
    return "Transcription was stopped";
}

SpeechTranscriber::SpeechTranscriber(SpeechRecognizerFactory makeRecognizer)
    : m_makeRecognizer(std::move(makeRecognizer))
{
}

std::string SpeechTranscriber::currentLocaleIdentifier()
{
    return QLocale::system().name().toStdString();
}

// An error or a stop in a later chunk discards what earlier chunks gave: the caller gets either
// the whole file's segments or a failure, never a part. A stop requested during the last chunk no
// longer has an effect.
TranscriptionResult SpeechTranscriber::transcribe(
    const std::filesystem::path& audioPath, const Progress& progress, std::stop_token stop)
{
    // Reset before anything can fail, so that the statistics after a failed run do not show the
    // previous run's numbers.
    m_stats = {};
    // One recognizer serves the whole run (its model loads once); it tells
    // the run's locale, and a run without one is not possible at all.
    const std::shared_ptr<SpeechRecognizer> recognizer = m_makeRecognizer ? m_makeRecognizer() : nullptr;
    // Set ahead of the availability check, so a run that ends there still reports its locale.
    m_stats.locale = recognizer ? recognizer->localeIdentifier() : currentLocaleIdentifier();
    if (!recognizer || !recognizer->isAvailable())
        return std::unexpected(TranscriptionError { TranscriptionError::Kind::notAvailable, {} });

    auto asset = MediaAsset::open(audioPath.string());
    if (!asset)
        return std::unexpected(asset.error());
    const double duration = (*asset)->duration().seconds();
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Audio);
    // Written as a negation so that a duration that is not a number is refused as well.
    if (!(duration > 0) || !track)
        return std::unexpected(TranscriptionError { TranscriptionError::Kind::noAudioTrack, {} });

    const std::vector<MediaTimeRange> ranges = chunkRanges(duration);
    std::vector<TranscriptionSegment> collected;
    std::vector<Span> words;
    std::vector<Span> untriedSpeech;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (stop.stop_requested())
            return std::unexpected(TranscriptionStopped {});
        // The samples live for one round of the loop, so memory holds one chunk's audio at a time,
        // however long the file is.
        auto samples = decodeChunk(*asset, track->trackID, ranges[i]);
        if (!samples)
            return std::unexpected(samples.error());
        const double chunks = double(ranges.size());
        // Halfway through the second of 4 chunks this reports (1 + 0.5) / 4 = 0.375. The lambda
        // refers to locals of this round, so it may be called only until transcribeChunk()
        // returns.
        const SpeechRecognizer::Progress withinChunk = progress
            ? SpeechRecognizer::Progress([&](double fraction) { progress((double(i) + fraction) / chunks); })
            : SpeechRecognizer::Progress();
        auto chunk = transcribeChunk(*recognizer, *samples, ranges[i].start.seconds(), withinChunk);
        if (!chunk)
            return std::unexpected(chunk.error());
        // Appending keeps the chunk order that mergeChunkSegments() depends on.
        collected.insert(collected.end(), chunk->segments.begin(), chunk->segments.end());
        words.insert(words.end(), chunk->words.begin(), chunk->words.end());
        untriedSpeech.insert(untriedSpeech.end(), chunk->speechWithoutWords.begin(), chunk->speechWithoutWords.end());
        if (progress)
            progress(double(i + 1) / double(ranges.size()));
    }
    // Judged over the whole run: speech cut at a chunk's end may make no
    // word there and be heard whole by the next chunk.
    m_stats.speechWithoutWords = countWithoutWords(std::move(untriedSpeech), words);
    return mergeChunkSegments(collected);
}

std::expected<SpeechTranscriber::Recognized, TranscriptionError> SpeechTranscriber::transcribeChunk(
    SpeechRecognizer& recognizer, std::span<const int16_t> samples, double chunkOffset,
    const SpeechRecognizer::Progress& progress)
{
    ++m_stats.totalChunks;
    auto onDevice = performRecognition(recognizer, samples, RecognitionMode::onDevice, chunkOffset, progress);
    if (!onDevice)
        return std::unexpected(onDevice.error()); // no server fallback for an on-device error
    // The measure is the nominal 55 s, also for a shorter last chunk: at least 52.25 s of
    // recognised words are needed to skip the server. Pauses between words count against the
    // result.
    if (onDevice->coverage >= kSparseThreshold)
        return onDevice;

    ++m_stats.serverFallbackAttempts;
    qCInfo(Log::timeline(),
        "On-device transcription sparse (%ld segments, %s%% coverage), retrying with server recognition",
        long(onDevice->segments.size()), qPrintable(QString::asprintf("%.0f", onDevice->coverage * 100)));
    // No progress is passed on: the first pass has already reported this chunk, and a second count
    // from 0 would make the reported share fall back.
    auto server = performRecognition(recognizer, samples, RecognitionMode::server, chunkOffset);
    if (!server) {
        ++m_stats.serverFallbackFailures;
        qCCritical(Log::timeline(), "Server transcription fallback failed: %s",
            qPrintable(QString::fromStdString(server.error().localizedDescription())));
        // A failed server try does not fail the chunk. The sparse result stands, and its speech
        // without words stays listed because no server has judged it.
        return onDevice;
    }
    qCInfo(Log::timeline(), "Server transcription returned %ld segments, %s%% coverage", long(server->segments.size()),
        qPrintable(QString::asprintf("%.0f", server->coverage * 100)));
    // A server had its try at what the device could not make words of.
    onDevice->speechWithoutWords.clear();
    // The number of assembled segments decides, not the coverage, and a tie keeps the device's
    // result: 6 against 6 stays, 6 against 7 changes.
    if (onDevice->segments.size() >= server->segments.size())
        return onDevice;
    ++m_stats.serverFallbackUsed;
    server->speechWithoutWords.clear();
    return server;
}

std::expected<SpeechTranscriber::Recognized, TranscriptionError> SpeechTranscriber::performRecognition(
    SpeechRecognizer& recognizer, std::span<const int16_t> samples, RecognitionMode mode, double chunkOffset,
    const SpeechRecognizer::Progress& progress)
{
    const RecognitionOutcome outcome = recognizer.recognize(samples, mode, progress);
    if (!outcome)
        return std::unexpected(
            TranscriptionError { TranscriptionError::Kind::recognitionFailed, outcome.error().message });
    // The order below matters: coverage and words are read from the raw segments before
    // assembleSegments() takes them over by move.
    std::vector<TranscriptionSegment> segments;
    segments.reserve(outcome->segments.size());
    for (const RecognizedSegment& s : outcome->segments)
        segments.push_back(makeSegment(s, chunkOffset));
    Recognized recognized;
    // Coverage counts the recognised words themselves: the gaps that the
    // assembly closes between them are no speech.
    recognized.coverage = coverage(segments);
    for (const TranscriptionSegment& s : segments)
        recognized.words.push_back({ s.start, s.end });
    for (const HeardSpan& span : outcome->speechWithoutWords)
        recognized.speechWithoutWords.push_back(
            { chunkOffset + span.timestamp, chunkOffset + span.timestamp + span.duration });
    recognized.segments = assembleSegments(std::move(segments));
    return recognized;
}

// For 100 s this gives [0, 55] and [53, 100]; for exactly 55 s, [0, 55] alone. The overlap is
// taken off only while audio remains, so the chunk that reaches the duration ends the loop, and
// each other round moves the start on by 53 s. That needs kChunkOverlapSeconds to stay below
// kChunkSeconds.
std::vector<MediaTimeRange> SpeechTranscriber::chunkRanges(double durationSeconds)
{
    std::vector<MediaTimeRange> ranges;
    if (!(durationSeconds > 0))
        return ranges;
    double start = 0;
    while (true) {
        double end = std::min(durationSeconds, start + kChunkSeconds);
        ranges.push_back(MediaTimeRange::fromStartEnd(
            MediaTime::fromSeconds(start, kChunkTimescale), MediaTime::fromSeconds(end, kChunkTimescale)));
        if (end < durationSeconds)
            end -= kChunkOverlapSeconds;
        if (end >= durationSeconds)
            break;
        start = end;
    }
    return ranges;
}

// "good day" at 2 s, 1 s long, in the chunk starting at 53 s becomes [55, 56] with the words [55,
// 55.5] and [55.5, 56]. A text without pieces gives a segment without words.
TranscriptionSegment SpeechTranscriber::makeSegment(const RecognizedSegment& segment, double chunkOffset)
{
    TranscriptionSegment result;
    result.start = segment.timestamp + chunkOffset;
    result.end = chunkOffset + (segment.timestamp + segment.duration);
    result.text = segment.substring;
    const std::vector<std::string> pieces = splitAtSpaces(segment.substring);
    // A negative duration would spread the words backwards in time; here they all fall on the
    // start instead.
    const double end = result.start + std::max(0.0, result.end - result.start);
    for (size_t k = 0; k < pieces.size(); ++k)
        result.words.push_back(spreadWord(pieces[k], result.start, end, k, pieces.size()));
    return result;
}

// The index must be valid for `ends`. The text and the start stay as they are; the words lose
// their former times.
TranscriptionSegment SpeechTranscriber::extendSegment(
    const TranscriptionSegment& segment, size_t index, const std::vector<double>& ends)
{
    TranscriptionSegment result = segment;
    result.end = ends[index];
    const size_t m = segment.words.size();
    for (size_t k = 0; k < m; ++k)
        result.words[k] = spreadWord(segment.words[k].text, segment.start, result.end, k, m);
    return result;
}

// Works in two passes: first each segment's end is settled, then segments are gathered into groups
// or cut into parts. The input must be in time order, as gaps are measured to the next segment
// only.
std::vector<TranscriptionSegment> SpeechTranscriber::assembleSegments(std::vector<TranscriptionSegment> s)
{
    const size_t n = s.size();
    if (n == 0)
        return {};

    // A segment lasts until the next one starts when only a short gap lies
    // between them; across a pause it ends with its own speech, so a word
    // before a silence is not shown through it.
    std::vector<double> ends(n);
    // With a first word at [0, 0.4], a next one at 0.7 moves its end to 0.7, while a next one at
    // 1.2 leaves it at 0.4. A word without length before a pause lasts 0.5 s, so that it can be
    // seen at all.
    for (size_t i = 0; i < n; ++i) {
        if (i + 1 < n && s[i + 1].start - s[i].end <= kPauseSeconds)
            ends[i] = s[i + 1].start;
        else
            ends[i] = s[i].end > s[i].start ? s[i].end : s[i].start + kZeroLengthWordSeconds;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!s[i].words.empty())
            s[i] = extendSegment(s[i], i, ends);
    }

    std::vector<TranscriptionSegment> output;
    std::vector<std::string> groupTexts;
    std::vector<SubtitleWord> groupWords;
    int groupWordCount = 0;
    double groupStart = s[0].start;
    double previousEnd = ends[0];
    double lastKeptEnd = ends[0];
    // Leaves groupStart to the caller, since the next group may start at a segment or after a
    // pause. The clear() calls make the moved-from words usable again.
    auto closeGroup = [&](double end) {
        output.push_back({ joined(groupTexts.begin(), groupTexts.end()), groupStart, end, std::move(groupWords) });
        groupTexts.clear();
        groupWords.clear();
        groupWordCount = 0;
    };

    for (size_t i = 0; i < n; ++i) {
        const std::vector<std::string> pieces = splitAtSpaces(s[i].text);
        if (pieces.empty())
            continue; // a pause: the previous end stays where it was
        // Tested before the segment is added, so the group closes without it. One-word segments
        // therefore break at the ninth, but 7 words followed by a segment of 3 make a group of 10.
        if (!groupTexts.empty()
            && (ends[i] - groupStart > kGroupSeconds || groupWordCount >= kGroupWords
                || s[i].start - previousEnd > kPauseSeconds)) {
            closeGroup(previousEnd);
            groupStart = s[i].start;
        }
        // A group that a long segment left empty starts with the speech
        // after a pause, not at the long segment's end.
        if (groupTexts.empty() && s[i].start - previousEnd > kPauseSeconds)
            groupStart = s[i].start;
        const double d = ends[i] - s[i].start;
        const int pieceCount = static_cast<int>(pieces.size());
        if (pieceCount <= kGroupWords && d <= kGroupSeconds) {
            groupTexts.insert(groupTexts.end(), pieces.begin(), pieces.end());
            groupWords.insert(groupWords.end(), s[i].words.begin(), s[i].words.end());
            groupWordCount += pieceCount;
        } else {
            // A long segment is cut into parts of its own.
            if (!groupTexts.empty()) {
                // Reached by a segment of more than 8 words that would still fit the group's 4 s.
                // A gap before it is at most 0.5 s, as a longer one has closed the group above, so
                // the group may run up to its start.
                closeGroup(s[i].start);
                groupStart = s[i].start;
            }
            // 20 words over 10 s give k = 3 and 6 words a part: three parts of 6 and one of 2, the
            // first lasting 3 s. With 2 words over 20 s, k is 5 and the division gives 0; the step
            // is then set to 1, without which the loop below would never advance.
            const int k = std::max(1, static_cast<int>(std::ceil(d * kLongSegmentPartsPerSecond)));
            int per = pieceCount / k;
            if (per >= kGroupWords)
                per = kGroupWords;
            else if (k > pieceCount)
                per = 1;
            const int wordCount = static_cast<int>(s[i].words.size());
            for (int j = 0; j < pieceCount; j += per) {
                const int e = std::min(j + per, pieceCount);
                TranscriptionSegment part;
                part.text = joined(pieces.begin() + j, pieces.begin() + e);
                part.start = s[i].start + d * double(j) / double(pieceCount);
                part.end = s[i].start + d * double(e) / double(pieceCount);
                // The words may be fewer than the text's pieces; parts beyond them keep their text
                // and have no words.
                if (j < wordCount)
                    part.words.assign(s[i].words.begin() + j, s[i].words.begin() + std::min(e, wordCount));
                output.push_back(std::move(part));
            }
            groupStart = ends[i];
        }
        previousEnd = ends[i];
        lastKeptEnd = ends[i];
    }
    if (!groupTexts.empty())
        closeGroup(lastKeptEnd);

    // Parts of 0.1 s or less go, together with their text, as do those ending before they start. A
    // text of tabs alone gets this far because splitAtSpaces() takes it for a piece.
    std::erase_if(output, [](const TranscriptionSegment& segment) {
        return isBlankOfSpacesAndTabs(segment.text) || !(segment.start + kMinimumSegmentSeconds < segment.end);
    });
    return output;
}

std::vector<TranscriptionSegment> SpeechTranscriber::mergeChunkSegments(
    const std::vector<TranscriptionSegment>& segments)
{
    if (segments.size() < 2)
        return segments;
    std::vector<TranscriptionSegment> result { segments.front() };
    for (size_t i = 1; i < segments.size(); ++i) {
        const TranscriptionSegment& c = segments[i];
        // Read anew each round, because the last kept segment changes as the result grows.
        const double lastEnd = result.back().end;
        // With a last end of 55, [53, 55.2] is dropped as a repeat, since 55.2 is within the 0.3 s
        // tolerance. [54, 57] with words starting at 54, 55.5 and 56 keeps the last two and starts
        // at 55.
        if (c.start >= lastEnd) {
            result.push_back(c);
        } else if (c.end <= lastEnd + kOverlapToleranceSeconds) {
            continue; // the overlap's repeat of what the last segment holds
        } else {
            // Only the words after the last segment stay, and the text says
            // exactly those words: the highlight colours text piece n by word n.
            TranscriptionSegment later = c;
            later.start = lastEnd;
            // A word that starts before the last end goes even when it runs past it, as it is
            // taken to be heard already. A segment left without words, or that came without them,
            // is dropped whole.
            std::erase_if(later.words, [&](const SubtitleWord& w) { return w.sourceStart < lastEnd; });
            if (later.words.empty())
                continue;
            std::vector<std::string> texts;
            for (const SubtitleWord& w : later.words)
                texts.push_back(w.text);
            later.text = joined(texts.begin(), texts.end());
            result.push_back(std::move(later));
        }
    }
    return result;
}

double SpeechTranscriber::coverage(const std::vector<TranscriptionSegment>& segments)
{
    // Overlapping segments count twice, so the result can exceed 1. Words adding up to 44 s give
    // 0.8, which is below kSparseThreshold.
    double covered = 0;
    for (const TranscriptionSegment& s : segments)
        covered += s.end - s.start;
    return covered / kChunkSeconds;
}
