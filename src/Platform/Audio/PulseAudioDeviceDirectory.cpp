/*
 * Answers questions about audio devices with blocking calls to the PulseAudio server, and looks
 * through the device nodes in /dev/snd without asking it. Each server query opens its own
 * connection, starts a libpulse operation and iterates the main loop until that ends; the callback
 * fills a local variable of the waiting method through its user pointer. Nothing is kept between
 * calls, so a result is a snapshot, and each query pays for a full connect. Errors come back as
 * values: the lists and the lookup by index say why they failed, the two default lookups just
 * return nothing.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include <pulse/pulseaudio.h>

#include "Platform/Audio/PulseAudioDeviceDirectory.h"

namespace {

constexpr int kConnectTimeoutIterations = 2000; // × up to a few ms each

// A blocking connection: the main loop is iterated on the calling thread
// until each operation completes.
class PulseConnection {
public:
    ~PulseConnection()
    {
        // The context goes before the loop because it works through the loop's API table. Either
        // pointer is still null when connect() gave up early.
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    std::expected<void, AudioDeviceError> connect()
    {
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::ServerUnreachable, 0, "no main loop" });
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Norvella");
        if (!m_context)
            return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::ServerUnreachable, 0, "no context" });
        // A null server name lets libpulse pick the server from its own configuration. With
        // NOAUTOSPAWN a query never starts a daemon where none is running.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(unreachable());
        for (int i = 0; i < kConnectTimeoutIterations; ++i) {
            // The state is read before each iteration, since the loop blocks until something
            // happens and a context that is already ready or failed may have no further event to
            // wake it.
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                return {};
            // Good covers the steps between connecting and ready, so only a failed or terminated
            // context ends the wait here.
            if (!PA_CONTEXT_IS_GOOD(state))
                return std::unexpected(unreachable());
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0)
                return std::unexpected(unreachable());
        }
        return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::ServerUnreachable, 0, "timed out" });
    }

    // Runs `operation` to its end; false when the connection broke.
    bool run(pa_operation* operation)
    {
        // libpulse returns null when it could not issue the request. Checking that here lets
        // callers pass the result of a pa_context_get call straight in; run() then owns that
        // reference and releases it on each path below.
        if (!operation)
            return false;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0) {
                // Cancelling keeps the callback from running later with a user pointer into a
                // caller's frame that is gone.
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                return false;
            }
        }
        // Read before the unref, which may free the operation. An operation that ended without
        // being done was cancelled, as happens when the context disconnects.
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    pa_context* context() const { return m_context; }

    AudioDeviceError queryFailed() const
    {
        const int error = m_context ? pa_context_errno(m_context) : 0;
        return { AudioDeviceError::Kind::QueryFailed, error, pa_strerror(error) };
    }

private:
    AudioDeviceError unreachable() const
    {
        // Needs no null check, unlike queryFailed(): connect() calls this only once the context
        // exists.
        const int error = pa_context_errno(m_context);
        return { AudioDeviceError::Kind::ServerUnreachable, error, pa_strerror(error) };
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

std::string property(pa_proplist* list, const char* key)
{
    // A missing list, a missing key and an empty value all come out as an empty string, so callers
    // test for empty only.
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

// Built in: the card is part of the machine (its form factor says so, or it
// sits on the PCI bus, as every on-board sound chip does).
bool isBuiltIn(pa_proplist* list)
{
    // A stated form factor outranks the bus: a PCI device that calls itself "headset" is not built
    // in, and the bus counts only when no form factor is given.
    const std::string formFactor = property(list, PA_PROP_DEVICE_FORM_FACTOR);
    if (!formFactor.empty())
        return formFactor == "internal";
    return property(list, PA_PROP_DEVICE_BUS) == "pci";
}

AudioSourceInfo toInfo(const pa_source_info& source)
{
    AudioSourceInfo info;
    info.index = source.index;
    info.name = source.name ? source.name : "";
    // Falls back to the name set just above, so the name has to be assigned first.
    info.description = source.description ? source.description : info.name;
    info.isMonitor = source.monitor_of_sink != PA_INVALID_INDEX;
    // A monitor is never built in, even when the sink it listens to belongs to the on-board card.
    info.isBuiltIn = !info.isMonitor && isBuiltIn(source.proplist);
    info.channels = source.sample_spec.channels;
    info.sampleRate = int(source.sample_spec.rate);
    return info;
}

AudioSinkInfo toInfo(const pa_sink_info& sink)
{
    AudioSinkInfo info;
    info.index = sink.index;
    info.name = sink.name ? sink.name : "";
    info.description = sink.description ? sink.description : info.name;
    info.monitorSourceName = sink.monitor_source_name ? sink.monitor_source_name : "";
    info.channels = sink.sample_spec.channels;
    info.isBuiltIn = isBuiltIn(sink.proplist);
    return info;
}

} // namespace

std::expected<std::vector<AudioSourceInfo>, AudioDeviceError> PulseAudioDeviceDirectory::sources()
{
    PulseConnection connection;
    if (auto connected = connection.connect(); !connected)
        return std::unexpected(connected.error());
    std::vector<AudioSourceInfo> list;
    // Captures nothing, so that it converts to the C function pointer libpulse wants; the list
    // travels as the user pointer. It runs once per source, then once more with a nonzero eol and
    // no info. The conversion happens inside, because libpulse's struct is valid only during the
    // call.
    auto callback = [](pa_context*, const pa_source_info* info, int eol, void* user) {
        if (eol == 0 && info)
            static_cast<std::vector<AudioSourceInfo>*>(user)->push_back(toInfo(*info));
    };
    if (!connection.run(pa_context_get_source_info_list(connection.context(), callback, &list)))
        return std::unexpected(connection.queryFailed());
    return list;
}

std::expected<AudioSourceInfo, AudioDeviceError> PulseAudioDeviceDirectory::source(uint32_t index)
{
    PulseConnection connection;
    if (auto connected = connection.connect(); !connected)
        return std::unexpected(connected.error());
    // Stays empty unless the server describes a source, which tells "no such index" apart from a
    // filled answer.
    std::optional<AudioSourceInfo> found;
    auto callback = [](pa_context*, const pa_source_info* info, int eol, void* user) {
        if (eol == 0 && info)
            *static_cast<std::optional<AudioSourceInfo>*>(user) = toInfo(*info);
    };
    const bool ran = connection.run(pa_context_get_source_info_by_index(connection.context(), index, callback, &found));
    if (!found) {
        // An operation that ran to its end without an answer means the index is unknown, and so
        // does PA_ERR_NOENTITY. Only a broken run with another error counts as a failed query.
        if (!ran && pa_context_errno(connection.context()) != PA_ERR_NOENTITY)
            return std::unexpected(connection.queryFailed());
        return std::unexpected(AudioDeviceError {
            AudioDeviceError::Kind::NoSuchDevice, PA_ERR_NOENTITY, "no source " + std::to_string(index) });
    }
    return *found;
}

std::expected<std::vector<AudioSinkInfo>, AudioDeviceError> PulseAudioDeviceDirectory::sinks()
{
    PulseConnection connection;
    if (auto connected = connection.connect(); !connected)
        return std::unexpected(connected.error());
    std::vector<AudioSinkInfo> list;
    auto callback = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol == 0 && info)
            static_cast<std::vector<AudioSinkInfo>*>(user)->push_back(toInfo(*info));
    };
    if (!connection.run(pa_context_get_sink_info_list(connection.context(), callback, &list)))
        return std::unexpected(connection.queryFailed());
    return list;
}

namespace {
struct ServerNames {
    std::string defaultSource;
    std::string defaultSink;
};

std::optional<ServerNames> serverNames(PulseConnection& connection)
{
    ServerNames names;
    // Server info comes as a single call without an eol marker, and info is null on failure. A
    // name not given stays empty, which both callers treat as having no default.
    auto callback = [](pa_context*, const pa_server_info* info, void* user) {
        auto* out = static_cast<ServerNames*>(user);
        if (info && info->default_source_name)
            out->defaultSource = info->default_source_name;
        if (info && info->default_sink_name)
            out->defaultSink = info->default_sink_name;
    };
    if (!connection.run(pa_context_get_server_info(connection.context(), callback, &names)))
        return std::nullopt;
    return names;
}
} // namespace

std::optional<std::string> PulseAudioDeviceDirectory::defaultSourceName()
{
    PulseConnection connection;
    if (!connection.connect())
        return std::nullopt;
    auto names = serverNames(connection);
    if (!names || names->defaultSource.empty())
        return std::nullopt;
    return names->defaultSource;
}

std::optional<AudioSinkInfo> PulseAudioDeviceDirectory::defaultSink()
{
    PulseConnection connection;
    if (!connection.connect())
        return std::nullopt;
    auto names = serverNames(connection);
    if (!names || names->defaultSink.empty())
        return std::nullopt;
    std::optional<AudioSinkInfo> found;
    auto callback = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol == 0 && info)
            *static_cast<std::optional<AudioSinkInfo>*>(user) = toInfo(*info);
    };
    // The result of run() is not needed: if the query breaks, or the sink vanished after its name
    // was read, found is still empty.
    connection.run(
        pa_context_get_sink_info_by_name(connection.context(), names->defaultSink.c_str(), callback, &found));
    return found;
}

std::vector<RefusedDeviceNode> PulseAudioDeviceDirectory::refusedCaptureNodes()
{
    namespace fs = std::filesystem;
    // Matches the whole file name: "pcmC0D3c" passes, "pcmC0D3p" and "controlC0" do not.
    static const std::regex capture("pcmC[0-9]+D[0-9]+c");
    std::vector<fs::path> nodes;
    std::error_code error;
    // With the error code, a missing or unreadable /dev/snd gives an empty range instead of an
    // exception, and so an empty result.
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/snd", error))
        if (std::regex_match(entry.path().filename().string(), capture))
            nodes.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the result stable. It compares text, not
    // numbers: pcmC10D0c comes before pcmC2D0c.
    std::ranges::sort(nodes);
    std::vector<RefusedDeviceNode> refused;
    for (const fs::path& path : nodes)
        if (std::optional<RefusedDeviceNode> node = refusedDeviceNode(path))
            refused.push_back(std::move(*node));
    return refused;
}
