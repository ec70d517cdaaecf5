// Fakes and probes shared by the microphone tests.
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <span>

#include "Platform/Audio/AudioSampleSink.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/System/SerialQueue.h"

// Keeps every buffer appended to it.
class CollectingSink final : public AudioSampleSink {
public:
    // Called on the capture's thread while the test waits on its own, hence the lock. The label is
    // overwritten with each buffer, so label() names the queue of the latest one.
    void append(const AudioSampleBuffer& buffer) override
    {
        std::lock_guard lock(m_mutex);
        m_buffers.push_back(buffer);
        m_label = SerialQueue::currentLabel();
        m_changed.notify_all();
    }
    // Counts from the sink's creation, not from the call, and so returns at once if enough buffers
    // are there already. False means the timeout passed first.
    bool waitForBuffers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_buffers.size() >= n; });
    }
    // Until the buffers hold at least `frames` frames in all.
    bool waitForFrames(int64_t frames, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            // Buffers may differ in length, so the frames are added up afresh at each wake-up.
            int64_t total = 0;
            for (const AudioSampleBuffer& b : m_buffers)
                total += b.frameCount();
            return total >= frames;
        });
    }
    // Returns a copy, so a test can go through it while further buffers are appended.
    std::vector<AudioSampleBuffer> buffers()
    {
        std::lock_guard lock(m_mutex);
        return m_buffers;
    }
    std::string label()
    {
        std::lock_guard lock(m_mutex);
        return m_label;
    }
    // All float samples of channel 0, in order.
    std::vector<float> firstChannel()
    {
        std::lock_guard lock(m_mutex);
        std::vector<float> out;
        for (const AudioSampleBuffer& b : m_buffers) {
            auto s = b.floatSamples();
            // Samples are interleaved, so stepping by the channel count stays on channel 0: L0 R0
            // L1 R1 gives L0 L1.
            for (size_t i = 0; i < s.size(); i += size_t(b.channelCount()))
                out.push_back(s[i]);
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<AudioSampleBuffer> m_buffers;
    std::string m_label;
};

// With the defaults this is an external mono microphone; the rate is 48000 for every source made
// here.
inline AudioSourceInfo fakeSource(uint32_t index, std::string name, std::string description, bool monitor = false,
    bool builtIn = false, int channels = 1)
{
    AudioSourceInfo s;
    s.index = index;
    s.name = std::move(name);
    s.description = std::move(description);
    s.isMonitor = monitor;
    s.isBuiltIn = builtIn;
    s.channels = channels;
    s.sampleRate = 48000;
    return s;
}

// A machine with a built-in microphone (default), a USB one, and one output
// whose monitor is a source too.
inline void fillTypicalDevices(FakeAudioDeviceDirectory& directory)
{
    directory.sourceList = {
        fakeSource(1, "alsa_output.pci.analog-stereo.monitor", "Monitor of Built-in Audio", true),
        fakeSource(2, "alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo", false, true, 2),
        fakeSource(3, "alsa_input.usb-Blue_Yeti.analog-stereo", "Yeti Stereo Microphone", false, false, 2),
    };
    // The devices refer to each other by name: the sink's monitor name must equal that of source
    // 1, and the two defaults those of source 2 and of this sink. Change them together.
    AudioSinkInfo sink;
    sink.index = 0;
    sink.name = "alsa_output.pci.analog-stereo";
    sink.description = "Built-in Audio Analog Stereo";
    sink.monitorSourceName = "alsa_output.pci.analog-stereo.monitor";
    sink.channels = 2;
    sink.isBuiltIn = true;
    directory.sinkList = { sink };
    directory.defaultSource = "alsa_input.pci.analog-stereo";
    directory.defaultSinkName = "alsa_output.pci.analog-stereo";
}

// Root mean square: 0.5 and -0.5 give 0.5. An empty span gives 0 and avoids dividing by zero.
inline double rms(std::span<const float> samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}
