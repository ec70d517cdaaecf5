#include <limits>

#include <QDebug>
#include <QDir>
#include <QFile>

#include "Model/JsonSupport.h"
#include "Model/RawValueEnum.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Paths.h"
#include "Recording/Engine/RecordingSettings.h"

namespace {

// The keys in the order the encoder writes them (ascending).
constexpr std::string_view kCameraPiPCorner = "cameraPiPCorner";
constexpr std::string_view kCaptureModeIsFullScreen = "captureModeIsFullScreen";
constexpr std::string_view kEchoCancellation = "echoCancellation";
constexpr std::string_view kRealtimeSegmentation = "realtimeSegmentation";
constexpr std::string_view kRecordCamera = "recordCamera";
constexpr std::string_view kRecordKeystrokes = "recordKeystrokes";
constexpr std::string_view kRecordMicrophone = "recordMicrophone";
constexpr std::string_view kRecordScreen = "recordScreen";
constexpr std::string_view kRecordSystemAudio = "recordSystemAudio";
constexpr std::string_view kSelectedCameraID = "selectedCameraID";
constexpr std::string_view kSelectedDisplayID = "selectedDisplayID";
constexpr std::string_view kSelectedMicrophoneUID = "selectedMicrophoneUID";
constexpr std::string_view kShowFPSPreview = "showFPSPreview";

struct Reject {
    std::string reason;
};

const Json& required(const Json& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw Reject { "missing \"" + std::string(key) + "\"" };
    return *it;
}

bool readBool(const Json& object, std::string_view key)
{
    const Json& value = required(object, key);
    if (!value.is_boolean())
        throw Reject { "\"" + std::string(key) + "\" is not a boolean" };
    return value.get<bool>();
}

// Missing and null both mean none.
const Json* optionalValue(const Json& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> readOptionalString(const Json& object, std::string_view key)
{
    const Json* value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw Reject { "\"" + std::string(key) + "\" is not a string" };
    return QString::fromStdString(value->get<std::string>());
}

std::optional<uint32_t> readOptionalDisplayID(const Json& object, std::string_view key)
{
    const Json* value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto n = value->get<uint64_t>();
        if (n <= std::numeric_limits<uint32_t>::max())
            return static_cast<uint32_t>(n);
    } else if (value->is_number_integer()) {
        const auto n = value->get<int64_t>();
        if (n >= 0 && n <= int64_t(std::numeric_limits<uint32_t>::max()))
            return static_cast<uint32_t>(n);
    } else if (value->is_number_float()) {
        const double d = value->get<double>();
        if (d >= 0 && d <= double(std::numeric_limits<uint32_t>::max()) && d == double(uint32_t(d)))
            return static_cast<uint32_t>(d);
    }
    throw Reject { "\"" + std::string(key) + "\" is not an unsigned 32-bit number" };
}

} // namespace

std::string RecordingSettings::encode() const
{
    Json json = Json::object();
    json[kCameraPiPCorner] = std::string(rawValue(cameraPiPCorner));
    json[kCaptureModeIsFullScreen] = captureModeIsFullScreen;
    json[kEchoCancellation] = echoCancellation;
    json[kRealtimeSegmentation] = realtimeSegmentation;
    json[kRecordCamera] = recordCamera;
    json[kRecordKeystrokes] = recordKeystrokes;
    json[kRecordMicrophone] = recordMicrophone;
    json[kRecordScreen] = recordScreen;
    json[kRecordSystemAudio] = recordSystemAudio;
    if (selectedCameraID)
        json[kSelectedCameraID] = selectedCameraID->toStdString();
    if (selectedDisplayID)
        json[kSelectedDisplayID] = *selectedDisplayID;
    if (selectedMicrophoneUID)
        json[kSelectedMicrophoneUID] = selectedMicrophoneUID->toStdString();
    json[kShowFPSPreview] = showFPSPreview;
    // nlohmann::json keeps object keys sorted, which is the order asked for.
    return json.dump(2);
}

std::expected<RecordingSettings, std::string> RecordingSettings::decode(std::string_view bytes)
{
    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return std::unexpected(std::string("not JSON"));
    if (!json.is_object())
        return std::unexpected(std::string("not an object"));
    try {
        RecordingSettings settings;
        settings.recordScreen = readBool(json, kRecordScreen);
        settings.recordSystemAudio = readBool(json, kRecordSystemAudio);
        settings.recordMicrophone = readBool(json, kRecordMicrophone);
        settings.recordCamera = readBool(json, kRecordCamera);
        settings.recordKeystrokes = readBool(json, kRecordKeystrokes);
        settings.selectedMicrophoneUID = readOptionalString(json, kSelectedMicrophoneUID);
        settings.selectedCameraID = readOptionalString(json, kSelectedCameraID);
        const Json& corner = required(json, kCameraPiPCorner);
        if (!corner.is_string())
            throw Reject { "\"cameraPiPCorner\" is not a string" };
        const auto parsedCorner = fromRawValue<CameraPiPCorner>(corner.get_ref<const std::string&>());
        if (!parsedCorner)
            throw Reject { "unknown corner \"" + corner.get<std::string>() + "\"" };
        settings.cameraPiPCorner = *parsedCorner;
        settings.captureModeIsFullScreen = readBool(json, kCaptureModeIsFullScreen);
        settings.selectedDisplayID = readOptionalDisplayID(json, kSelectedDisplayID);
        settings.showFPSPreview = readBool(json, kShowFPSPreview);
        settings.echoCancellation = readBool(json, kEchoCancellation);
        settings.realtimeSegmentation = readBool(json, kRealtimeSegmentation);
        return settings;
    } catch (const Reject& reject) {
        return std::unexpected(reject.reason);
    }
}

RecordingSettingsStore::RecordingSettingsStore()
    : RecordingSettingsStore(Paths::dotNorvellaFolder())
{
}

RecordingSettingsStore::RecordingSettingsStore(QString directoryPath)
    : m_directoryPath(std::move(directoryPath))
    , m_filePath(QDir(m_directoryPath).filePath(QStringLiteral("settings.json")))
{
}

RecordingSettings RecordingSettingsStore::load() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    auto decoded = RecordingSettings::decode(std::string_view(bytes.constData(), size_t(bytes.size())));
    return decoded ? *decoded : RecordingSettings {};
}

void RecordingSettingsStore::save(const RecordingSettings& settings) const
{
    if (!QDir().mkpath(m_directoryPath)) {
        qWarning().noquote() << "SettingsStore: failed to save settings: could not create the folder"
                             << m_directoryPath;
        return;
    }
    const std::string bytes = settings.encode();
    auto written = writeFileAtomically(m_filePath.toStdString(), bytes);
    if (!written)
        qWarning().noquote() << "SettingsStore: failed to save settings:"
                             << QString::fromStdString(written.error().message());
}

void RecordingSettingsStore::deleteSettings() const
{
    QFile::remove(m_filePath);
}
