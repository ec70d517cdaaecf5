/*
 * Reads the service's asset entries and the cursor manifest from JSON, and writes the two entry
 * kinds that pack manifests hold. Each reader first demands a JSON object, then fills the value
 * field by field under the key of the same name. A bad field ends the reading with an exception,
 * which decodeAssetList turns into an error text; the partly filled list is dropped there.
 */
#include "Assets/RemoteAssets.h"

using JsonRead::optional;
using JsonRead::required;

void from_json(const Json& json, RemoteBackground& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "id", value.id);
    required(o, "name", value.name);
    required(o, "tags", value.tags);
    required(o, "imageUrl", value.imageUrl);
    required(o, "thumbUrl", value.thumbUrl);
    required(o, "width", value.width);
    required(o, "height", value.height);
}

void from_json(const Json& json, RemoteCursorImage& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "cursorType", value.cursorType);
    required(o, "imageUrl", value.imageUrl);
    required(o, "width", value.width);
    required(o, "height", value.height);
    required(o, "hotspotX", value.hotspotX);
    required(o, "hotspotY", value.hotspotY);
}

// A bad entry in "cursors" fails the pack, and with it the list being decoded.
void from_json(const Json& json, RemoteCursorPack& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "id", value.id);
    required(o, "name", value.name);
    optional(o, "description", value.description);
    optional(o, "previewUrl", value.previewUrl);
    required(o, "cursors", value.cursors);
}

void from_json(const Json& json, RemoteClickSoundPack& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "id", value.id);
    required(o, "name", value.name);
    optional(o, "description", value.description);
    required(o, "soundUrl", value.soundUrl);
}

void from_json(const Json& json, RemoteSoundFile& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "soundType", value.soundType);
    required(o, "soundUrl", value.soundUrl);
}

void from_json(const Json& json, RemoteSoundPack& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "id", value.id);
    required(o, "name", value.name);
    optional(o, "description", value.description);
    optional(o, "previewUrl", value.previewUrl);
    required(o, "sounds", value.sounds);
}

// Takes only the type and the hotspot; image URLs and sizes belong to RemoteCursorImage.
void from_json(const Json& json, CursorManifestEntry& value)
{
    const Json& o = JsonRead::object(json);
    required(o, "cursorType", value.cursorType);
    required(o, "hotspotX", value.hotspotX);
    required(o, "hotspotY", value.hotspotY);
}

// Writes the three keys the reader above requires; leaving one out would make a written manifest
// unreadable.
void to_json(Json& json, const CursorManifestEntry& value)
{
    json = Json::object();
    json["cursorType"] = value.cursorType;
    json["hotspotX"] = JsonWrite::number(value.hotspotX);
    json["hotspotY"] = JsonWrite::number(value.hotspotY);
}

// Shares its keys with the RemoteSoundFile reader, because SoundPackCatalog reads its own manifest
// back through it.
void to_json(Json& json, const RemoteSoundFile& value)
{
    json = Json::object();
    json["soundType"] = value.soundType;
    json["soundUrl"] = value.soundUrl;
}
