/*
 * Turns the recorder's choices into JSON text and back, and keeps that text in one file. Encoding
 * and decoding work in memory only and share the key names below, so renaming a key makes existing
 * files fail to decode or lose that value. The store wraps the two: saving makes the folder,
 * encodes and replaces the file, while loading reads the bytes and decodes them. A bad value
 * travels as a JsonDecodeError inside the decoder and leaves it as an error string.
 */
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

// Keeps "not set" apart from an empty text: a missing value stays nullopt, while "" comes back as
// a set but empty QString.
std::optional<QString> optionalQString(const Json& object, std::string_view key)
{
    const auto value = JsonRead::optional<std::string>(object, key);
    return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
}

// A display is an unsigned 32-bit number.
std::optional<uint32_t> optionalDisplayID(const Json& object, std::string_view key)
{
    // A signed 64-bit number can hold both -1 and 4294967296, so the range test below sees them as
    // they are and refuses them; the cast to 32 bits would otherwise wrap them to 4294967295 and
    // 0.
    const auto value = JsonRead::optional<std::int64_t>(object, key);
    if (value && (*value < 0 || *value > std::int64_t(std::numeric_limits<uint32_t>::max())))
        throw JsonDecodeError(std::string(key), "whole number out of range 0...4294967295");
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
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
    // An unset choice leaves its key out, which decode() reads back as unset.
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
    // The false argument turns parse exceptions off, so malformed text comes back as a discarded
    // value. It has to be tested here, because the try block starts further down and catches only
    // JsonDecodeError.
    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return std::unexpected(std::string("not JSON"));
    if (!json.is_object())
        return std::unexpected(std::string("not an object"));
    try {
        using namespace JsonRead;
        RecordingSettings settings;
        // A JsonDecodeError from any of these reads jumps to the catch, so partly filled settings
        // are dropped and never returned.
        required(json, kRecordScreen, settings.recordScreen);
        required(json, kRecordSystemAudio, settings.recordSystemAudio);
        required(json, kRecordMicrophone, settings.recordMicrophone);
        required(json, kRecordCamera, settings.recordCamera);
        required(json, kRecordKeystrokes, settings.recordKeystrokes);
        settings.selectedMicrophoneUID = optionalQString(json, kSelectedMicrophoneUID);
        settings.selectedCameraID = optionalQString(json, kSelectedCameraID);
        required(json, kCameraPiPCorner, settings.cameraPiPCorner);
        required(json, kCaptureModeIsFullScreen, settings.captureModeIsFullScreen);
        settings.selectedDisplayID = optionalDisplayID(json, kSelectedDisplayID);
        required(json, kShowFPSPreview, settings.showFPSPreview);
        required(json, kEchoCancellation, settings.echoCancellation);
        required(json, kRealtimeSegmentation, settings.realtimeSegmentation);
        return settings;
    } catch (const JsonDecodeError& error) {
        return std::unexpected(std::string(error.what()));
    }
}

RecordingSettingsStore::RecordingSettingsStore()
    : RecordingSettingsStore(Paths::dotNorvellaFolder())
{
}

// The file path is built from the member, not from the parameter, which has been moved from by
// then. This relies on m_directoryPath being declared before m_filePath in the class.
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
    // readAll() has no way to report a failure and may return only part of the file, so the error
    // state is checked before the bytes are used.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    auto decoded = RecordingSettings::decode(std::string_view(bytes.constData(), size_t(bytes.size())));
    return decoded ? *decoded : RecordingSettings {};
}

void RecordingSettingsStore::save(const RecordingSettings& settings) const
{
    // mkpath() also succeeds when the folder already exists, so each save can call it.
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
