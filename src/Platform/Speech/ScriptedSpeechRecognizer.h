// A speech recognizer for tests that answers from a script: the n-th
// on-device recognition gets the n-th on-device answer, the n-th server
// recognition the n-th server answer, each a list of segments or an error.
// It keeps every request it was given, can hold a recognition at its start
// (tests block there to keep a run going), and complains loudly when used
// against its contract: two recognitions at once, a recognition past the end
// of its script, no samples. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "Platform/Speech/SpeechRecognizer.h"

class ScriptedSpeechRecognizer final : public SpeechRecognizer {
public:
    struct Request {
        RecognitionMode mode = RecognitionMode::onDevice;
        int64_t sampleCount = 0;
    };

    // Set before the recognizer is used.
    std::string locale = "en_US";
    bool available = true;
    std::vector<RecognitionOutcome> onDeviceAnswers;
    std::vector<RecognitionOutcome> serverAnswers;
    // Runs at the start of every recognition with its request and number
    // (from 0), on the caller's thread.
    std::function<void(const Request&, int)> onRecognize;

    // One answer per call, whatever the mode: for scripts that are easier
    // written as a function. Takes the place of the lists when set.
    std::function<RecognitionOutcome(const Request&, int)> answer;

    // Fractions reported, in order, by every recognition before it answers.
    std::vector<double> progressSteps;

    std::string localeIdentifier() const override { return locale; }
    bool isAvailable() override { return available; }
    RecognitionOutcome recognize(
        std::span<const int16_t> samples, RecognitionMode mode, const Progress& progress = {}) override;

    std::vector<Request> requests() const;
    // Calls that broke the contract (each was also logged as critical).
    int contractViolations() const { return m_violations.load(); }

private:
    RecognitionOutcome violation(const char* what);

    mutable std::mutex m_mutex;
    std::vector<Request> m_requests; // guarded by m_mutex
    int m_onDeviceCalls = 0; // guarded by m_mutex
    int m_serverCalls = 0; // guarded by m_mutex
    std::atomic<int> m_running { 0 };
    std::atomic<int> m_violations { 0 };
};
