// The entries of the service's asset lists ("/api/backgrounds",
// "/api/cursor-packs", "/api/click-sound-packs", "/api/sound-packs") and of the
// pack manifests. Keys are the field names; a required key missing or of the
// wrong type fails the whole list; optional keys may be missing or null;
// other keys are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Model/JsonSupport.h"

struct RemoteBackground {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> tags;
    std::string imageUrl;
    std::string thumbUrl;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const RemoteBackground&, const RemoteBackground&) = default;
};

struct RemoteCursorImage {
    std::string cursorType;
    std::string imageUrl;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double hotspotX = 0;
    double hotspotY = 0;
    friend bool operator==(const RemoteCursorImage&, const RemoteCursorImage&) = default;
};

struct RemoteCursorPack {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> previewUrl;
    std::vector<RemoteCursorImage> cursors;
    friend bool operator==(const RemoteCursorPack&, const RemoteCursorPack&) = default;
};

struct RemoteClickSoundPack {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::string soundUrl;
    friend bool operator==(const RemoteClickSoundPack&, const RemoteClickSoundPack&) = default;
};

struct RemoteSoundFile {
    std::string soundType;
    std::string soundUrl;
    friend bool operator==(const RemoteSoundFile&, const RemoteSoundFile&) = default;
};

struct RemoteSoundPack {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> previewUrl;
    std::vector<RemoteSoundFile> sounds;
    friend bool operator==(const RemoteSoundPack&, const RemoteSoundPack&) = default;
};

// One cursor of an installed pack's "manifest.json" ({"cursors":[...]}).
struct CursorManifestEntry {
    std::string cursorType;
    double hotspotX = 0;
    double hotspotY = 0;
};

void from_json(const Json& json, RemoteBackground& value);
void from_json(const Json& json, RemoteCursorImage& value);
void from_json(const Json& json, RemoteCursorPack& value);
void from_json(const Json& json, RemoteClickSoundPack& value);
void from_json(const Json& json, RemoteSoundFile& value);
void from_json(const Json& json, RemoteSoundPack& value);
void from_json(const Json& json, CursorManifestEntry& value);
void to_json(Json& json, const CursorManifestEntry& value);
void to_json(Json& json, const RemoteSoundFile& value);

// A JSON array of `T` from a reply body; the decoder's complaint otherwise.
template <class T> std::optional<std::vector<T>> decodeAssetList(const std::string& body, std::string& error)
{
    try {
        std::vector<T> list;
        JsonRead::read(Json::parse(body), list);
        return list;
    } catch (const JsonDecodeError& e) {
        error = e.path().empty() ? e.reason() : e.path() + ": " + e.reason();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return std::nullopt;
}
