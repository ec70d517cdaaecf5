/*
 * Plays back prepared recognition outcomes while checking how it is called. recognize() counts
 * itself as running, records the request under the mutex, runs the hook, reports progress and then
 * picks the answer. A broken rule leaves through violation(), which counts it, logs it and returns
 * it as an error.
 */
#include <QtGlobal>

#include "Platform/Speech/ScriptedSpeechRecognizer.h"

RecognitionOutcome ScriptedSpeechRecognizer::violation(const char* what)
{
    ++m_violations;
    qCritical("ScriptedSpeechRecognizer: %s", what);
    return std::unexpected(SpeechRecognitionError { std::string("scripted recognizer misused: ") + what });
}

RecognitionOutcome ScriptedSpeechRecognizer::recognize(
    std::span<const int16_t> samples, RecognitionMode mode, const Progress& progress)
{
    struct Running {
        std::atomic<int>& count;
        ~Running() { --count; }
    } running { m_running };
    // The guard already exists here, so a refused overlap is uncounted too; it records no request
    // and uses no answer.
    if (++m_running > 1)
        return violation("two recognitions at once");

    const Request request { mode, static_cast<int64_t>(samples.size()) };
    int number = 0;
    int modeNumber = 0;
    {
        std::lock_guard lock(m_mutex);
        number = static_cast<int>(m_requests.size());
        m_requests.push_back(request);
        // Calls on device, server, on device are numbered 0, 1, 2 overall but 0, 0, 1 within their
        // modes.
        modeNumber = mode == RecognitionMode::onDevice ? m_onDeviceCalls++ : m_serverCalls++;
    }
    // Called without the lock, so the hook may block or call requests().
    if (onRecognize)
        onRecognize(request, number);
    if (samples.empty())
        return violation("a recognition without samples");
    if (progress)
        for (double fraction : progressSteps)
            progress(fraction);
    if (answer)
        return answer(request, number);
    const auto& script = mode == RecognitionMode::onDevice ? onDeviceAnswers : serverAnswers;
    if (modeNumber >= static_cast<int>(script.size()))
        return violation(mode == RecognitionMode::onDevice ? "on-device script exhausted" : "server script exhausted");
    return script[static_cast<size_t>(modeNumber)];
}

std::vector<ScriptedSpeechRecognizer::Request> ScriptedSpeechRecognizer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}
