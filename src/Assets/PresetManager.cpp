/*
 * Keeps the user's presets in JSON files and the last used stylings in the settings store. The
 * constructor reads both preset lists; from then on the global list is changed in memory and
 * written back whole by saveGlobalPresets(). A global presets file that could not be read is
 * remembered in m_globalPresetsUnreadable and moved aside at the next save rather than
 * overwritten. Pictures used by presets are copied into a folder of their own under the preset's
 * id, which is how deletion recognises them.
 */
#include <cstdio>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Assets/PresetManager.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"

namespace {
const char* const kPresetsFile = "presets.json";
const char* const kGlobalPresetsFile = "global-presets.json";
const char* const kLastUsedScreen = "lastUsedScreenStyling";
const char* const kLastUsedCamera = "lastUsedCameraStyling";
const char* const kLastUsedKeystroke = "lastUsedKeystrokeOverlayStyling";
constexpr Rect kFullFrame { { 0, 0 }, { 1, 1 } };

// Failure to open, to parse and to decode all come back as one line of text; a list filled only
// partly when the error struck is dropped.
template <class T> std::expected<std::vector<T>, std::string> readList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    try {
        std::vector<T> list;
        JsonRead::read(Json::parse(bytes.begin(), bytes.end()), list);
        return list;
    } catch (const JsonDecodeError& error) {
        return std::unexpected(error.path().empty() ? error.reason() : error.path() + ": " + error.reason());
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// A missing key and a value that does not decode both give none, so callers cannot tell them
// apart.
template <class T> std::optional<T> decodeStored(const SettingsStore& settings, const char* key)
{
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (!stored.isValid())
        return std::nullopt;
    const QByteArray bytes = stored.toByteArray();
    try {
        T value {};
        JsonRead::read(Json::parse(bytes.begin(), bytes.end()), value);
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class T> void storeEncoded(SettingsStore& settings, const char* key, const T& value)
{
    try {
        // The text is built before setValue() is entered, so when encoding throws, the value
        // stored earlier stays.
        settings.setValue(QString::fromLatin1(key), QString::fromStdString(JsonWrite::value(value).dump()));
    } catch (const std::exception&) {
        // A styling that cannot be written (a non-finite number) is not stored.
    }
}
} // namespace

PresetManager::PresetManager(QString storageFolder, SettingsStore& settings, Printer print, QObject* parent)
    : QObject(parent)
    , m_storageFolder(std::move(storageFolder))
    , m_settings(settings)
    , m_print(std::move(print))
{
    // The folder comes first, as both lists are looked for in it.
    Paths::ensureFolder(m_storageFolder);
    loadPresets();
    loadGlobalPresets();
}

QString PresetManager::filePath(const char* name) const
{
    return QDir(m_storageFolder).filePath(QString::fromLatin1(name));
}

QString PresetManager::presetImagesFolder() const
{
    return filePath("preset-images");
}

void PresetManager::print(const std::string& line) const
{
    if (m_print) {
        m_print(line);
        return;
    }
    std::printf("%s\n", line.c_str());
    // Flushed line by line, because stdout is buffered in blocks when it goes to a pipe or file
    // and the message would otherwise appear late.
    std::fflush(stdout);
}

void PresetManager::loadPresets()
{
    const QString path = filePath(kPresetsFile);
    // No file is the normal state before anything was saved: the list stays empty and nothing is
    // printed.
    if (!QFileInfo::exists(path))
        return;
    auto list = readList<CustomPreset>(path);
    if (!list) {
        print("[PresetManager] Failed to load presets: " + list.error());
        return;
    }
    m_presets = std::move(*list);
}

void PresetManager::loadGlobalPresets()
{
    const QString path = filePath(kGlobalPresetsFile);
    if (!QFileInfo::exists(path))
        return;
    auto list = readList<GlobalPreset>(path);
    if (!list) {
        // Holds the next save back from replacing a file whose contents may still be recoverable.
        m_globalPresetsUnreadable = true;
        print("[PresetManager] Failed to load global presets: " + list.error());
        return;
    }
    m_globalPresetsUnreadable = false;
    m_globalPresets = std::move(*list);
    emit globalPresetsChanged();
}

bool PresetManager::setAsideUnreadableGlobalPresets(std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path source = filePath(kGlobalPresetsFile).toStdString();
    std::error_code ec;
    if (!fs::exists(source, ec)) {
        m_globalPresetsUnreadable = false;
        return true;
    }
    // Picks the first free name, so earlier rescued files survive:
    // "global-presets.json.unreadable", then "global-presets.json.unreadable.1", then ".2".
    fs::path target = source.string() + ".unreadable";
    for (int n = 1; fs::exists(target, ec); ++n)
        target = source.string() + ".unreadable." + std::to_string(n);
    fs::rename(source, target, ec);
    if (ec) {
        error = "could not set aside the unreadable file: " + ec.message();
        return false;
    }
    // Cleared only after the rename worked; after a failure the next save tries again.
    m_globalPresetsUnreadable = false;
    return true;
}

void PresetManager::saveGlobalPresets()
{
    std::string bytes;
    try {
        // Encoded before any file is touched, so presets that cannot be written leave both the old
        // file and an unreadable one where they are.
        bytes = JsonWrite::value(m_globalPresets).dump();
    } catch (const std::exception& error) {
        print(std::string("[PresetManager] Failed to save global presets: ") + error.what());
        return;
    }
    std::string error;
    // Has to precede the write, which would replace the unreadable file. If it fails the save is
    // given up, and the presets remain in memory only.
    if (m_globalPresetsUnreadable && !setAsideUnreadableGlobalPresets(error)) {
        print("[PresetManager] Failed to save global presets: " + error);
        return;
    }
    auto written = writeFileAtomically(filePath(kGlobalPresetsFile).toStdString(), bytes);
    if (!written)
        print("[PresetManager] Failed to save global presets: " + written.error().message());
}

// Changes the list in memory only; it reaches the disk with the next saveGlobalPresets().
// deleteGlobalPreset(), in contrast, saves by itself.
void PresetManager::appendGlobalPreset(GlobalPreset preset)
{
    m_globalPresets.push_back(std::move(preset));
    emit globalPresetsChanged();
}

void PresetManager::deleteGlobalPreset(const Uuid& id)
{
    const auto found = std::find_if(
        m_globalPresets.begin(), m_globalPresets.end(), [&](const GlobalPreset& p) { return p.id == id; });
    if (found == m_globalPresets.end())
        return;
    // Only the preset's own copy goes: a path that merely mentions the folder
    // (another folder, another preset's copy, a user's own picture) stays.
    if (const auto& image = found->screenStyling.fillImagePath) {
        const QFileInfo file(QString::fromStdString(*image));
        // Both sides are compared in canonical form, so links and ".." cannot make a file
        // elsewhere look like one in the folder. The canonical path of a folder that does not
        // exist is empty, hence the isEmpty() test.
        const QString folder = QFileInfo(presetImagesFolder()).canonicalFilePath();
        // copyImageToPresetImages() names a copy "<id>.<extension>", so the base name must parse
        // as this preset's id; any other name gives none or a different id, and the file stays.
        const std::optional<Uuid> named = Uuid::parse(file.completeBaseName().toStdString());
        if (!folder.isEmpty() && file.exists() && QFileInfo(file.canonicalFilePath()).absolutePath() == folder
            && named == id)
            QFile::remove(file.canonicalFilePath());
    }
    // Comes after the picture is dealt with, since `found` and `image` point into this list.
    std::erase_if(m_globalPresets, [&](const GlobalPreset& p) { return p.id == id; });
    emit globalPresetsChanged();
    saveGlobalPresets();
}

void PresetManager::copyImageToPresetImages(ScreenStyling& styling, const Uuid& presetId) const
{
    if (styling.fillType != FillType::image || !styling.fillImagePath)
        return;
    const QFileInfo source(QString::fromStdString(*styling.fillImagePath));
    // A picture without a suffix is stored as "<id>.png"; "photo.jpeg" becomes "<id>.jpeg".
    const QString extension = source.suffix().isEmpty() ? QStringLiteral("png") : source.suffix();
    const QString folder = presetImagesFolder();
    Paths::ensureFolder(folder);
    const QString target
        = QDir(folder).filePath(QString::fromStdString(presetId.toString()) + QLatin1Char('.') + extension);
    // The styling is pointed at the copy only when copying succeeded; otherwise it keeps the
    // original path. QFile::copy() does not overwrite, so an existing target counts as a failure.
    if (QFile::copy(source.filePath(), target))
        styling.fillImagePath = target.toStdString();
}

std::optional<ScreenStyling> PresetManager::loadLastUsedScreenStyling() const
{
    auto styling = decodeStored<ScreenStyling>(m_settings, kLastUsedScreen);
    // A crop belongs to one recording's picture, so it is reset here as well as on saving, which
    // also covers a stored value that carries another crop.
    if (styling)
        styling->cropRect = kFullFrame;
    return styling;
}

void PresetManager::saveLastUsedScreenStyling(const ScreenStyling& styling)
{
    // Works on a copy so that the caller's own crop is left alone.
    ScreenStyling copy = styling;
    copy.cropRect = kFullFrame;
    storeEncoded(m_settings, kLastUsedScreen, copy);
}

std::optional<CameraStyling> PresetManager::loadLastUsedCameraStyling() const
{
    return decodeStored<CameraStyling>(m_settings, kLastUsedCamera);
}

void PresetManager::saveLastUsedCameraStyling(const CameraStyling& styling)
{
    storeEncoded(m_settings, kLastUsedCamera, styling);
}

std::optional<KeystrokeOverlayStyling> PresetManager::loadLastUsedKeystrokeOverlayStyling() const
{
    return decodeStored<KeystrokeOverlayStyling>(m_settings, kLastUsedKeystroke);
}

void PresetManager::saveLastUsedKeystrokeOverlayStyling(const KeystrokeOverlayStyling& styling)
{
    storeEncoded(m_settings, kLastUsedKeystroke, styling);
}
