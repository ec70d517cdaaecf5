// EffectsExporter::addClickSounds: one audio track with the click sound at
// every enabled click.
#include <QFile>
#include <QString>

#include "Export/EffectsExporter.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/System/Log.h"
#include "Platform/System/Paths.h"

namespace {

// The application's click is a resource named "click"; the first of these
// extensions that exists is used.
constexpr const char* kClickExtensions[] = { "caf", "m4a", "wav", "aiff" };

// Resources are not files: the media layer reads a copy in the run's folder.
std::optional<std::filesystem::path> copyResource(const QString& resource, const std::filesystem::path& workFolder)
{
    // Takes the text after the last slash, so ":/sounds/click.wav" is copied to "click.wav" in the
    // work folder.
    const QString name = resource.section(QLatin1Char('/'), -1);
    const std::filesystem::path target = workFolder / name.toStdString();
    std::error_code ec;
    // A copy already in the folder is reused, as QFile::copy does not overwrite and would report
    // failure. The error_code overload does not throw; an error reads as "not there" and leads to
    // the copy.
    if (std::filesystem::exists(target, ec))
        return target;
    if (!QFile::copy(resource, QString::fromStdString(target.string())))
        return std::nullopt;
    return target;
}

bool isFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

const char* const EffectsExporter::kFallbackClickResource = ":/sounds/fallback-click.wav";

// Only builds the path, for example ".../click-sound-packs/42/click.wav" for id 42; whether the
// file is there is for the caller to check.
std::filesystem::path EffectsExporter::clickSoundPackFile(std::int64_t packId)
{
    // The folder name is the id in decimal: no text from outside reaches the path.
    return std::filesystem::path(Paths::applicationDataFolder().toStdString()) / "click-sound-packs"
        / std::to_string(packId) / "click.wav";
}

// The event times must already lie on the composition's axis, since they are compared with
// `duration` and used as insertion points. An empty optional means that no track was added, which
// is no failure; an error comes back only when the chosen sound file cannot be opened.
std::expected<std::optional<int>, ExportRunError> EffectsExporter::addClickSounds(Composition& composition,
    const MediaTime& duration, const std::vector<TimelineCursorEvent>& cursorEvents,
    const std::filesystem::path& workFolder)
{
    std::vector<double> clicks;
    for (const TimelineCursorEvent& event : cursorEvents)
        if (event.type == "click" && event.enabled)
            clicks.push_back(event.time);
    if (clicks.empty())
        return std::nullopt;

    std::optional<std::filesystem::path> soundFile;
    bool useFallback = false;
    // A session with a pack id whose file is absent goes straight to the fallback resource; the
    // "click" resources are tried only when no pack is set.
    if (const std::optional<std::int64_t> packId = m_session.editState.clickSoundPackId) {
        const std::filesystem::path packFile = clickSoundPackFile(*packId);
        if (isFile(packFile)) {
            soundFile = packFile;
        } else {
            qCCritical(Log::exporting(), "Click sound pack %lld not cached, falling back to default",
                static_cast<long long>(*packId));
            useFallback = true;
        }
    } else {
        for (const char* extension : kClickExtensions) {
            const QString resource = QStringLiteral(":/sounds/click.") + QLatin1String(extension);
            if (QFile::exists(resource)) {
                soundFile = copyResource(resource, workFolder);
                break;
            }
        }
        // True both when no extension matched and when copying the match failed, because the loop
        // stops at the first existing resource either way.
        useFallback = !soundFile;
    }
    if (useFallback && QFile::exists(QLatin1String(kFallbackClickResource)))
        soundFile = copyResource(QLatin1String(kFallbackClickResource), workFolder);
    if (!soundFile)
        return std::nullopt;

    auto asset = MediaAsset::open(soundFile->string());
    if (!asset)
        return std::unexpected(ExportRunError(asset.error()));
    const MediaTrack* source = (*asset)->firstTrack(MediaType::Audio);
    if (!source)
        return std::nullopt;
    const MediaTime clickLength = (*asset)->duration();

    CompositionTrack* track = composition.addTrack(MediaType::Audio);
    if (!track)
        return std::nullopt;
    const int trackID = track->trackID();
    int inserted = 0;
    for (double time : clicks) {
        // With a 10 s composition and a 0.5 s sound, a click at 9 s is inserted and one at 9.8 s
        // is skipped, since 10.3 s passes the end.
        const MediaTime t = MediaTime::fromSeconds(time, MediaTime::kDefaultTimescale);
        // A click whose whole sound does not fit is left out, not shortened.
        if (t + clickLength > duration || t < MediaTime::zero() || !t.isNumeric())
            continue;
        auto result
            = track->insertTimeRange(MediaTimeRange(MediaTime::zero(), clickLength), *asset, source->trackID, t);
        if (!result) {
            qCCritical(Log::exporting(), "Failed to insert click sound at %fs: %s", time,
                result.error().localizedDescription().c_str());
            continue;
        }
        ++inserted;
    }
    // The track was added before it was known whether any click fits, so an empty one is taken out
    // again and the export does not carry a silent track for it.
    if (inserted == 0) {
        composition.removeTrack(trackID);
        return std::nullopt;
    }
    qCInfo(Log::exporting(), "Added %d click sounds to export audio", inserted);
    return trackID;
}
