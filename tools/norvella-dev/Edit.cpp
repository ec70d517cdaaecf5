// norvella-dev edit: runs TimelinePlayer operations on a session folder, as
// the editor would, with the real composition builder and a fake preview
// player; norvella-dev waveform: prints the level strips of a session.
//
//   norvella-dev edit <folder> <operation> [args...] [-- <operation> [args...]]...
//
// Arguments: numbers, true/false, "-" for an absent optional, points "x,y",
// curves "x1,y1,x2,y2", shapes "rectangle:x,y,w,h", "text:x,y,w,h" and
// "arrow:x1,y1,x2,y2", colours "r,g,b,a", stylings as their "edits.json"
// JSON, texts as given, tracks and other enumerations by stored raw value
// ("mic", "center"), ids as a UUID or "#N" (the N-th item of that kind, or of
// that track, in timeline order, from 0). Every operation is checked before
// the session is loaded.
//
// The session is edited as stored: it takes no last-used styling when it
// opens, and no sound plays.
#include <cstdio>
#include <optional>
#include <variant>

#include <QCoreApplication>

#include "DevCommand.h"
#include "Model/Annotation.h"
#include "Model/JsonSupport.h"
#include "Model/RawValueEnum.h"
#include "Platform/Media/FakePlayer.h"
#include "Timeline/TimelinePlayer.h"

namespace {

// The kind of one argument, which selects how parse() reads the word, how kindName() describes it
// and whether resolve() must look it up. The order matters because edit() tests `kind <
// Kind::zoomId`: a plain kind added after zoomId would be taken for an id, get nothing from
// resolve() and stop the command with "no item".
enum class Kind {
    number,
    optionalNumber,
    flag,
    optionalPoint,
    optionalCurve,
    track,
    shape,
    color,
    optionalColor,
    text,
    textAlignment,
    verticalAlignment,
    screenStyling,
    cameraStyling,
    // ids last: every kind from zoomId on names an item
    zoomId,
    speedId,
    cameraId,
    volumeId,
    annotationId,
    subtitleId,
    keystrokeId
};

// An id argument: a UUID, or the N-th item in timeline order.
struct ItemRef {
    // Set by parse() when the argument was a UUID, otherwise empty until edit() writes in the id
    // that "#N" stands for. The operations dereference it, so it has to be filled before they run.
    std::optional<Uuid> uuid;
    // Counts from 0 and means something only while `uuid` is empty; parse() rejects negative
    // numbers.
    int index = 0;
};

// One parsed argument. parse() fills the single field that fits the kind and leaves the others at
// these defaults, and nothing records which field that was. Reading the field of another kind
// therefore gives a default such as 0 or false instead of an error, so readers must go by the
// operation's `kinds`.
struct Value {
    double number = 0;
    std::optional<double> optionalNumber;
    bool flag = false;
    std::optional<Point> point;
    std::optional<EasingCurve> curve;
    TrackID track = TrackID::screen;
    ItemRef item;
    AnnotationShape shape;
    // Serves both colour kinds. After a successful parse it is set for Kind::color, which is why
    // those operations dereference it unchecked; it is empty only when an optionalColor was given
    // as "-".
    std::optional<AnnotationColor> color;
    std::string text;
    AnnotationTextAlignment textAlignment = AnnotationTextAlignment::center;
    AnnotationVerticalAlignment verticalAlignment = AnnotationVerticalAlignment::middle;
    ScreenStyling screen;
    CameraStyling camera;
};

// Declared ahead because the types refer to each other: Operation holds a Run, a Run takes a Call,
// and a Call points back to its Operation.
struct Call;
using Run = std::function<void(TimelinePlayer&, const Call&)>;

// One row of the operations table. `kinds[i]` decides which field of `values[i]` is filled, and
// `run` reads the values by the same positions. The compiler does not check that the two agree, so
// a change to `kinds` needs the indexes in `run` changed with it.
struct Operation {
    const char* name;
    std::vector<Kind> kinds;
    Run run;
};

// One operation from the command line with its parsed arguments. `operation` points into the
// static table of operations(), so it stays valid while calls are copied or moved. `values` ends
// up with as many entries as `operation->kinds`, in the same order.
struct Call {
    const Operation* operation;
    std::vector<Value> values;

    // For Kind::number arguments only; at the position of another kind it returns the default 0.
    double n(std::size_t i) const { return values[i].number; }
    // Requires an id argument that edit() has already resolved: for a "#N" that is still
    // unresolved this would dereference an empty optional.
    const Uuid& id(std::size_t i) const { return *values[i].item.uuid; }
    // Pack ids come in through Kind::optionalNumber, so they are parsed as doubles and cut to
    // whole numbers here: "12" gives 12, "12.7" also gives 12, and "-" gives no id.
    std::optional<qint64> optionalInteger(std::size_t i) const
    {
        const auto& number = values[i].optionalNumber;
        return number ? std::optional(qint64(*number)) : std::nullopt;
    }
    // Narrows to float for the volume operations, which pass their level this way while times go
    // through n() as doubles.
    float f(std::size_t i) const { return float(values[i].number); }
};

// Reads exactly `count` comma-separated numbers, or none at all. With a count of 2, "3,4.5" gives
// {3, 4.5}, while "3", "3,4,5" and "3,x" all give nullopt. Callers can therefore index the result
// up to `count` without a size check.
std::optional<std::vector<double>> numbers(const QString& text, int count)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count)
        return std::nullopt;
    std::vector<double> result;
    for (const QString& part : parts) {
        bool ok = false;
        result.push_back(part.toDouble(&ok));
        if (!ok)
            return std::nullopt;
    }
    return result;
}

// Splits the text at the first colon into the shape's word and its four numbers. A word other than
// the three known ones gives nullopt, even when the numbers are good.
std::optional<AnnotationShape> parseShape(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Without a colon indexOf() returns -1, so mid(0) takes the whole text. A bare "1,2,3,4" then
    // yields four good numbers, and only the `colon < 0` test below rejects it.
    const auto v = numbers(text.mid(colon + 1), 4);
    if (colon < 0 || !v)
        return std::nullopt;
    const QString kind = text.left(colon);
    // The first two numbers are a position for every shape, but the last two differ.
    // "arrow:10,20,30,40" runs from (10,20) to the point (30,40), while "rectangle:10,20,30,40"
    // starts at (10,20) and takes 30 and 40 as its size.
    const Point a { (*v)[0], (*v)[1] };
    if (kind == QLatin1String("arrow"))
        return AnnotationShape::arrow(a, Point { (*v)[2], (*v)[3] });
    const Size size { (*v)[2], (*v)[3] };
    if (kind == QLatin1String("rectangle"))
        return AnnotationShape::rectangle(a, size);
    if (kind == QLatin1String("text"))
        return AnnotationShape::text(a, size);
    return std::nullopt;
}

// A styling from its "edits.json" JSON; none when it does not decode.
template <class Styling> std::optional<Styling> parseStyling(const QString& text)
{
    // Both steps can throw: parse() on malformed JSON, get() on JSON that does not fit the
    // styling. Catching here turns either into an ordinary "bad argument" message from edit()
    // instead of an exception that leaves the command.
    try {
        Styling styling = Json::parse(text.toStdString()).get<Styling>();
        return styling;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Looks up the stored raw value of an enumeration. On an unknown text it returns false and leaves
// `value` as it was.
template <class Enum> bool parseRaw(const QString& text, Enum& value)
{
    const auto parsed = fromRawValue<Enum>(text.toStdString());
    if (parsed)
        value = *parsed;
    return parsed.has_value();
}

// Turns one word of the command line into a Value, or nullopt when the word does not fit the kind.
// It knows nothing of the session, so "#99" passes here and is only checked against the real items
// in resolve(). `ok` starts true and a case clears it on failure, which is why "-" for an optional
// kind succeeds with its field left empty.
std::optional<Value> parse(Kind kind, const QString& text)
{
    Value value;
    bool ok = true;
    switch (kind) {
    case Kind::number:
        value.number = text.toDouble(&ok);
        break;
    case Kind::optionalNumber:
        // Only a lone "-" means absent; "-2.5" is still read as a negative number.
        if (text != QLatin1String("-"))
            value.optionalNumber = text.toDouble(&ok);
        break;
    case Kind::flag:
        // Only the two exact lower-case words are accepted. "1", "yes" or "True" is an error and
        // does not silently count as false.
        ok = text == QLatin1String("true") || text == QLatin1String("false");
        value.flag = text == QLatin1String("true");
        break;
    case Kind::optionalPoint:
        if (text != QLatin1String("-")) {
            const auto xy = numbers(text, 2);
            ok = xy.has_value();
            if (ok)
                value.point = Point { (*xy)[0], (*xy)[1] };
        }
        break;
    case Kind::optionalCurve:
        if (text != QLatin1String("-")) {
            const auto c = numbers(text, 4);
            ok = c.has_value();
            if (ok)
                value.curve = EasingCurve { (*c)[0], (*c)[1], (*c)[2], (*c)[3] };
        }
        break;
    case Kind::track: {
        const auto track = fromRawValue<TrackID>(text.toStdString());
        ok = track.has_value();
        if (ok)
            value.track = *track;
        break;
    }
    case Kind::shape: {
        const auto shape = parseShape(text);
        ok = shape.has_value();
        if (ok)
            value.shape = *shape;
        break;
    }
    case Kind::optionalColor:
        // "-" leaves the colour empty with `ok` still true. Any other text falls through to be
        // read as a plain colour. For Kind::color itself "-" is an error, since it splits into one
        // part and not four.
        if (text == QLatin1String("-"))
            break;
        [[fallthrough]];
    case Kind::color: {
        const auto c = numbers(text, 4);
        ok = c.has_value();
        if (ok)
            value.color = AnnotationColor { (*c)[0], (*c)[1], (*c)[2], (*c)[3] };
        break;
    }
    case Kind::text:
        // Any text is accepted, the empty one included, so this kind cannot fail.
        value.text = text.toStdString();
        break;
    case Kind::textAlignment:
        ok = parseRaw(text, value.textAlignment);
        break;
    case Kind::verticalAlignment:
        ok = parseRaw(text, value.verticalAlignment);
        break;
    case Kind::screenStyling: {
        const auto styling = parseStyling<ScreenStyling>(text);
        ok = styling.has_value();
        if (ok)
            value.screen = *styling;
        break;
    }
    case Kind::cameraStyling: {
        const auto styling = parseStyling<CameraStyling>(text);
        ok = styling.has_value();
        if (ok)
            value.camera = *styling;
        break;
    }
    case Kind::zoomId:
    case Kind::speedId:
    case Kind::cameraId:
    case Kind::volumeId:
    case Kind::annotationId:
    case Kind::subtitleId:
    case Kind::keystrokeId:
        // "#0" is the first item. A bare "#" fails because toInt() rejects empty text. "#-1" does
        // convert, so it needs the explicit test for negatives: resolve() casts the index to an
        // unsigned type.
        if (text.startsWith(QLatin1Char('#'))) {
            value.item.index = text.mid(1).toInt(&ok);
            ok = ok && value.item.index >= 0;
        } else {
            value.item.uuid = Uuid::parse(text.toStdString());
            ok = value.item.uuid.has_value();
        }
        break;
    }
    if (!ok)
        return std::nullopt;
    return value;
}

// The id an item argument names now (the N-th item as the player shows it).
std::optional<Uuid> resolve(const TimelinePlayer& player, Kind kind, const ItemRef& item, TrackID track)
{
    // A UUID is returned without looking for it in the session; only the "#N" form is checked
    // against the player's lists.
    if (item.uuid)
        return item.uuid;
    // Generic because each list has its own element type; it needs only size(), indexing and an
    // `id` member. In a list of three items "#2" gives the last one and "#3" gives nullopt.
    const auto at = [&](const auto& list) -> std::optional<Uuid> {
        if (std::size_t(item.index) >= list.size())
            return std::nullopt;
        return list[std::size_t(item.index)].id;
    };
    switch (kind) {
    case Kind::zoomId:
        return at(player.zoomRanges());
    case Kind::speedId:
        return at(player.speedRanges());
    case Kind::cameraId:
        return at(player.cameraPiPKeyframes());
    case Kind::volumeId: {
        // Volume keyframes are kept per track, so "#N" counts inside the given track only. A track
        // without an entry in the map has no items, and every index into it gives nullopt.
        const auto entry = player.volumeKeyframesPerTrack().find(track);
        return entry == player.volumeKeyframesPerTrack().end() ? std::nullopt : at(entry->second);
    }
    case Kind::annotationId:
        return at(player.annotations());
    case Kind::subtitleId:
        return at(player.subtitles());
    case Kind::keystrokeId:
        return at(player.keystrokeEvents());
    // Reached only by kinds that name no item; edit() skips those before calling, so this is just
    // the remaining path for the compiler. A new id kind needs its own case above or its "#N" form
    // is never found.
    default:
        return std::nullopt;
    }
}

// The real services with a fake preview player; the document stays as
// stored (no last-used styling, no pack made active) and nothing sounds.
TimelinePlayerServices toolServices()
{
    // The services come back by value, so the fields replaced below change this copy alone and not
    // what other commands receive from playerServices().
    TimelinePlayerServices services = DevCommand::playerServices();
    services.makePlayer = [] { return std::make_unique<FakePlayer>(); };
    services.presets = nullptr;
    services.soundPacks = nullptr;
    services.clickSoundPacks = nullptr;
    services.makeSoundEffectOutput = nullptr;
    return services;
}

using K = Kind;

// The single list of what `edit` can do: edit() looks up names and argument kinds in it and
// printOperations() prints it, so a new row is at once accepted and shown in the help. The table
// is static because each Call keeps a pointer to its row.
const std::vector<Operation>& operations()
{
    // Each run receives the call with its ids already resolved into
    // values[i].item.uuid.
    static const std::vector<Operation> table = {
        { "undo", {}, [](TimelinePlayer& p, const Call&) { p.undo(); } },
        { "redo", {}, [](TimelinePlayer& p, const Call&) { p.redo(); } },
        { "seek", { K::number }, [](TimelinePlayer& p, const Call& c) { p.seek(c.n(0)); } },
        { "moveRegionBoundary", { K::number, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveRegionBoundary(int(c.n(0)), c.n(1)); } },
        { "enterTrimMode", {}, [](TimelinePlayer& p, const Call&) { p.enterTrimMode(); } },
        { "updateTrimRegion", { K::number, K::number },
            [](TimelinePlayer& p, const Call& c) { p.updateTrimRegion(c.n(0), c.n(1)); } },
        { "applyTrim", { K::flag }, [](TimelinePlayer& p, const Call& c) { p.applyTrim(c.values[0].flag); } },
        { "addZoomRange", { K::number, K::number },
            [](TimelinePlayer& p, const Call& c) { p.addZoomRange(c.n(0), c.n(1)); } },
        { "deleteZoomRange", { K::zoomId },
            [](TimelinePlayer& p, const Call& c) { p.deleteZoomRange(*c.values[0].item.uuid); } },
        { "moveZoomRange", { K::zoomId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveZoomRange(*c.values[0].item.uuid, c.n(1)); } },
        { "resizeZoomRange", { K::zoomId, K::optionalNumber, K::optionalNumber },
            [](TimelinePlayer& p, const Call& c) {
                // A "-" reaches the player as an empty optional, not as 0. "resizeZoomRange #0 -
                // 4.5" passes nothing for the first number and 4.5 for the second.
                p.resizeZoomRange(*c.values[0].item.uuid, c.values[1].optionalNumber, c.values[2].optionalNumber);
            } },
        { "setZoomRangeScale", { K::zoomId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.setZoomRangeScale(*c.values[0].item.uuid, c.n(1)); } },
        { "toggleZoomRangeEnabled", { K::zoomId },
            [](TimelinePlayer& p, const Call& c) { p.toggleZoomRangeEnabled(*c.values[0].item.uuid); } },
        { "setZoomRangeTargetOffset", { K::zoomId, K::optionalPoint },
            [](TimelinePlayer& p, const Call& c) {
                // "-" and "0,0" are different requests: the first passes no point, the second a
                // point at zero.
                p.setZoomRangeTargetOffset(*c.values[0].item.uuid, c.values[1].point);
            } },
        { "setZoomRangeFadeInCurve", { K::zoomId, K::optionalCurve },
            [](TimelinePlayer& p, const Call& c) {
                p.setZoomRangeFadeInCurve(*c.values[0].item.uuid, c.values[1].curve);
            } },
        { "setZoomRangeFadeOutCurve", { K::zoomId, K::optionalCurve },
            [](TimelinePlayer& p, const Call& c) {
                p.setZoomRangeFadeOutCurve(*c.values[0].item.uuid, c.values[1].curve);
            } },
        { "setZoomRangeFadeInDuration", { K::zoomId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.setZoomRangeFadeInDuration(*c.values[0].item.uuid, c.n(1)); } },
        { "setZoomRangeFadeOutDuration", { K::zoomId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.setZoomRangeFadeOutDuration(*c.values[0].item.uuid, c.n(1)); } },
        { "setZoomRangePanDuration", { K::zoomId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.setZoomRangePanDuration(*c.values[0].item.uuid, c.n(1)); } },
        { "setAllZoomRangesEnabled", { K::flag },
            [](TimelinePlayer& p, const Call& c) { p.setAllZoomRangesEnabled(c.values[0].flag); } },
        { "setAllZoomRangeScales", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.setAllZoomRangeScales(c.n(0)); } },
        { "setAllZoomRangeFadeInDurations", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.setAllZoomRangeFadeInDurations(c.n(0)); } },
        { "setAllZoomRangeFadeOutDurations", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.setAllZoomRangeFadeOutDurations(c.n(0)); } },
        { "setAllZoomRangePanDurations", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.setAllZoomRangePanDurations(c.n(0)); } },
        { "regenerateZoomRanges", {}, [](TimelinePlayer& p, const Call&) { p.regenerateZoomRanges(); } },
        { "toggleExpandedLanes", { K::track },
            [](TimelinePlayer& p, const Call& c) { p.toggleExpandedLanes(c.values[0].track); } },
        { "addSpeedRange", { K::number, K::number, K::number },
            [](TimelinePlayer& p, const Call& c) { p.addSpeedRange(c.n(0), c.n(1), c.n(2)); } },
        { "deleteSpeedRange", { K::speedId },
            [](TimelinePlayer& p, const Call& c) { p.deleteSpeedRange(*c.values[0].item.uuid); } },
        { "moveSpeedRange", { K::speedId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveSpeedRange(*c.values[0].item.uuid, c.n(1)); } },
        { "resizeSpeedRange", { K::speedId, K::optionalNumber, K::optionalNumber },
            [](TimelinePlayer& p, const Call& c) {
                p.resizeSpeedRange(*c.values[0].item.uuid, c.values[1].optionalNumber, c.values[2].optionalNumber);
            } },
        { "setSpeedRangeSpeed", { K::speedId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.setSpeedRangeSpeed(*c.values[0].item.uuid, c.n(1)); } },
        { "toggleSpeedRangeEnabled", { K::speedId },
            [](TimelinePlayer& p, const Call& c) { p.toggleSpeedRangeEnabled(*c.values[0].item.uuid); } },
        { "addCameraPiPKeyframe", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.addCameraPiPKeyframe(c.n(0)); } },
        { "updateCameraPiPKeyframePosition", { K::cameraId, K::number, K::number },
            [](TimelinePlayer& p, const Call& c) {
                p.updateCameraPiPKeyframePosition(*c.values[0].item.uuid, c.n(1), c.n(2));
            } },
        { "moveCameraPiPKeyframe", { K::cameraId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveCameraPiPKeyframe(*c.values[0].item.uuid, c.n(1)); } },
        { "setCameraPiPKeyframeCurve", { K::cameraId, K::optionalCurve },
            [](TimelinePlayer& p, const Call& c) {
                p.setCameraPiPKeyframeCurve(*c.values[0].item.uuid, c.values[1].curve);
            } },
        { "deleteCameraPiPKeyframe", { K::cameraId },
            [](TimelinePlayer& p, const Call& c) { p.deleteCameraPiPKeyframe(*c.values[0].item.uuid); } },
        { "moveCameraPiP", { K::flag, K::number, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveCameraPiP(c.values[0].flag, c.n(1), c.n(2)); } },
        { "addVolumeKeyframe", { K::track, K::number },
            [](TimelinePlayer& p, const Call& c) { p.addVolumeKeyframe(c.values[0].track, c.n(1)); } },
        { "moveVolumeKeyframe", { K::track, K::volumeId, K::number, K::number },
            [](TimelinePlayer& p, const Call& c) {
                // The track at position 0 is used twice: here, and earlier by edit() to find which
                // keyframe "#N" means. In "moveVolumeKeyframe mic #1 3 0.5" the id is that of the
                // second mic keyframe, 3 is passed as a double and 0.5 as a float.
                p.moveVolumeKeyframe(c.values[0].track, *c.values[1].item.uuid, c.n(2), c.f(3));
            } },
        { "setVolumeKeyframeVolume", { K::track, K::volumeId, K::number },
            [](TimelinePlayer& p, const Call& c) {
                p.setVolumeKeyframeVolume(c.values[0].track, *c.values[1].item.uuid, c.f(2));
            } },
        { "setVolumeKeyframeCurve", { K::track, K::volumeId, K::optionalCurve },
            [](TimelinePlayer& p, const Call& c) {
                p.setVolumeKeyframeCurve(c.values[0].track, *c.values[1].item.uuid, c.values[2].curve);
            } },
        { "deleteVolumeKeyframe", { K::track, K::volumeId },
            [](TimelinePlayer& p, const Call& c) {
                p.deleteVolumeKeyframe(c.values[0].track, *c.values[1].item.uuid);
            } },
        { "toggleTrackMute", { K::track },
            [](TimelinePlayer& p, const Call& c) { p.toggleTrackMute(c.values[0].track); } },
        { "setTrackVolume", { K::track, K::number },
            [](TimelinePlayer& p, const Call& c) { p.setTrackVolume(c.values[0].track, c.f(1)); } },
        // Annotations.
        { "addAnnotation", { K::shape, K::number, K::number },
            [](TimelinePlayer& p, const Call& c) { p.addAnnotation(c.values[0].shape, c.n(1), c.n(2)); } },
        { "deleteAnnotation", { K::annotationId },
            [](TimelinePlayer& p, const Call& c) { p.deleteAnnotation(c.id(0)); } },
        { "moveAnnotation", { K::annotationId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveAnnotation(c.id(0), c.n(1)); } },
        { "resizeAnnotation", { K::annotationId, K::optionalNumber, K::optionalNumber },
            [](TimelinePlayer& p, const Call& c) {
                p.resizeAnnotation(c.id(0), c.values[1].optionalNumber, c.values[2].optionalNumber);
            } },
        { "previewAnnotationShape", { K::annotationId, K::shape },
            [](TimelinePlayer& p, const Call& c) { p.previewAnnotationShape(c.id(0), c.values[1].shape); } },
        { "updateAnnotationShape", { K::annotationId, K::shape },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationShape(c.id(0), c.values[1].shape); } },
        { "updateAnnotationStrokeWidth", { K::annotationId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationStrokeWidth(c.id(0), c.n(1)); } },
        { "updateAnnotationColor", { K::annotationId, K::color },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationColor(c.id(0), *c.values[1].color); } },
        { "updateAnnotationText", { K::annotationId, K::text },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationText(c.id(0), c.values[1].text); } },
        { "updateAnnotationFontSize", { K::annotationId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationFontSize(c.id(0), c.n(1)); } },
        { "updateAnnotationFontFamily", { K::annotationId, K::text },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationFontFamily(c.id(0), c.values[1].text); } },
        { "updateAnnotationBackgroundColor", { K::annotationId, K::optionalColor },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationBackgroundColor(c.id(0), c.values[1].color); } },
        { "updateAnnotationTextAlignment", { K::annotationId, K::textAlignment },
            [](TimelinePlayer& p, const Call& c) {
                p.updateAnnotationTextAlignment(c.id(0), c.values[1].textAlignment);
            } },
        { "updateAnnotationVerticalAlignment", { K::annotationId, K::verticalAlignment },
            [](TimelinePlayer& p, const Call& c) {
                p.updateAnnotationVerticalAlignment(c.id(0), c.values[1].verticalAlignment);
            } },
        { "updateAnnotationTextCornerRadius", { K::annotationId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationTextCornerRadius(c.id(0), c.n(1)); } },
        { "updateAnnotationBlurFill", { K::annotationId, K::flag },
            [](TimelinePlayer& p, const Call& c) { p.updateAnnotationBlurFill(c.id(0), c.values[1].flag); } },
        // Subtitles.
        { "deleteSubtitle", { K::subtitleId }, [](TimelinePlayer& p, const Call& c) { p.deleteSubtitle(c.id(0)); } },
        { "moveSubtitle", { K::subtitleId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveSubtitle(c.id(0), c.n(1)); } },
        { "resizeSubtitle", { K::subtitleId, K::optionalNumber, K::optionalNumber },
            [](TimelinePlayer& p, const Call& c) {
                p.resizeSubtitle(c.id(0), c.values[1].optionalNumber, c.values[2].optionalNumber);
            } },
        { "updateSubtitleText", { K::subtitleId, K::text },
            [](TimelinePlayer& p, const Call& c) { p.updateSubtitleText(c.id(0), c.values[1].text); } },
        { "splitSubtitle", { K::subtitleId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.splitSubtitle(c.id(0), c.n(1)); } },
        { "updateSubtitleFontSize", { K::subtitleId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.updateSubtitleFontSize(c.id(0), c.n(1)); } },
        { "updateSubtitleTextColor", { K::subtitleId, K::color },
            [](TimelinePlayer& p, const Call& c) { p.updateSubtitleTextColor(c.id(0), *c.values[1].color); } },
        { "updateSubtitleBackgroundColor", { K::subtitleId, K::color },
            [](TimelinePlayer& p, const Call& c) { p.updateSubtitleBackgroundColor(c.id(0), *c.values[1].color); } },
        { "setSubtitleFontSizeForAll", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleFontSizeForAll(c.n(0)); } },
        { "setSubtitleFontFamilyForAll", { K::text },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleFontFamilyForAll(c.values[0].text); } },
        { "setSubtitleTextColorForAll", { K::color },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleTextColorForAll(*c.values[0].color); } },
        { "setSubtitleBackgroundColorForAll", { K::color },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleBackgroundColorForAll(*c.values[0].color); } },
        { "setSubtitleVerticalPositionForAll", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleVerticalPositionForAll(c.n(0)); } },
        { "setSubtitleHighlightEnabledForAll", { K::flag },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleHighlightEnabledForAll(c.values[0].flag); } },
        { "setSubtitleHighlightColorForAll", { K::color },
            [](TimelinePlayer& p, const Call& c) { p.setSubtitleHighlightColorForAll(*c.values[0].color); } },
        // Key presses.
        { "deleteKeystroke", { K::keystrokeId }, [](TimelinePlayer& p, const Call& c) { p.deleteKeystroke(c.id(0)); } },
        { "moveKeystroke", { K::keystrokeId, K::number },
            [](TimelinePlayer& p, const Call& c) { p.moveKeystroke(c.id(0), c.n(1)); } },
        { "updateKeystrokeText", { K::keystrokeId, K::text },
            [](TimelinePlayer& p, const Call& c) { p.updateKeystrokeText(c.id(0), c.values[1].text); } },
        { "toggleKeystrokeEnabled", { K::keystrokeId },
            [](TimelinePlayer& p, const Call& c) { p.toggleKeystrokeEnabled(c.id(0)); } },
        // Stylings, playback settings and the session's sound packs.
        { "updateScreenStyling", { K::screenStyling },
            [](TimelinePlayer& p, const Call& c) { p.updateScreenStyling(c.values[0].screen); } },
        { "updateCameraStyling", { K::cameraStyling },
            [](TimelinePlayer& p, const Call& c) { p.updateCameraStyling(c.values[0].camera); } },
        { "commitPlaybackSpeed", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.commitPlaybackSpeed(c.n(0)); } },
        { "commitPreservePitch", { K::flag },
            [](TimelinePlayer& p, const Call& c) { p.commitPreservePitch(c.values[0].flag); } },
        { "commitZoomParallaxAmount", { K::number },
            [](TimelinePlayer& p, const Call& c) { p.commitZoomParallaxAmount(c.n(0)); } },
        { "setSoundPackId", { K::optionalNumber },
            [](TimelinePlayer& p, const Call& c) { p.setSoundPackId(c.optionalInteger(0)); } },
        { "setClickSoundPackId", { K::optionalNumber },
            [](TimelinePlayer& p, const Call& c) { p.setClickSoundPackId(c.optionalInteger(0)); } },
    };
    return table;
}

// How an argument is described, in the operation list as well as in edit()'s "bad argument"
// message. The default covers the id kinds, so a new plain kind without a case here would be
// described as an id.
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::number:
        return "<number>";
    case Kind::optionalNumber:
        return "<number|->";
    case Kind::flag:
        return "<true|false>";
    case Kind::optionalPoint:
        return "<x,y|->";
    case Kind::optionalCurve:
        return "<x1,y1,x2,y2|->";
    case Kind::track:
        return "<track>";
    case Kind::shape:
        return "<rectangle|text:x,y,w,h|arrow:x1,y1,x2,y2>";
    case Kind::color:
        return "<r,g,b,a>";
    case Kind::optionalColor:
        return "<r,g,b,a|->";
    case Kind::text:
        return "<text>";
    case Kind::textAlignment:
        // These words, like the vertical ones below, are written out by hand, while parse()
        // accepts the raw values that fromRawValue() knows. A change to either enumeration has to
        // be repeated here for the help to stay true.
        return "<left|center|right|justified>";
    case Kind::verticalAlignment:
        return "<top|middle|bottom>";
    case Kind::screenStyling:
    case Kind::cameraStyling:
        return "<styling JSON>";
    default:
        return "<id|#N>";
    }
}

// Prints one line for each row of the table, such as "  moveZoomRange <id|#N> <number>". The first
// newline sets the list apart from the usage line, which the tool prints before calling this.
void printOperations()
{
    std::printf("\noperations:\n");
    for (const Operation& operation : operations()) {
        std::printf("  %s", operation.name);
        for (Kind kind : operation.kinds)
            std::printf(" %s", kindName(kind));
        std::printf("\n");
    }
}

// Parses the whole command line into calls, loads the session, then runs the calls in order on one
// player and waits for the result to be saved. It returns 2 when the command line is wrong, before
// the session has been touched, 1 when opening, finding an item or saving fails, and 0 when all
// went well.
int edit(const QStringList& args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "norvella-dev edit: need a folder and an operation (--help lists them)\n");
        return 2;
    }
    // Every operation is checked before anything is loaded.
    std::vector<Call> calls;
    QStringList words = args.mid(1);
    while (!words.isEmpty()) {
        // Only a word that is exactly "--" separates, so "-" and texts that merely contain dashes
        // are left alone, but "--" cannot itself be given as a text argument. For "undo -- seek 3"
        // the first pass takes [undo] and leaves [seek, 3]; the second finds no separator, takes
        // both words and empties the list, which ends the loop.
        const qsizetype separator = words.indexOf(QStringLiteral("--"));
        const QStringList call = separator < 0 ? words : words.mid(0, separator);
        words = separator < 0 ? QStringList {} : words.mid(separator + 1);
        // Catches a leading "--" and two in a row. A single "--" after the last operation is
        // accepted, because nothing is left after it and the loop ends.
        if (call.isEmpty()) {
            std::fprintf(stderr, "norvella-dev edit: an empty operation between \"--\"\n");
            return 2;
        }
        const auto operation = std::find_if(operations().begin(), operations().end(),
            [&](const Operation& candidate) { return call[0] == QLatin1String(candidate.name); });
        if (operation == operations().end()) {
            std::fprintf(stderr, "norvella-dev edit: unknown operation \"%s\"\n", qPrintable(call[0]));
            return 2;
        }
        // The first word is the name, hence the minus one. The count has to match exactly, so an
        // optional argument cannot be left off and must be written as "-".
        if (std::size_t(call.size() - 1) != operation->kinds.size()) {
            std::fprintf(
                stderr, "norvella-dev edit: %s takes %zu arguments\n", operation->name, operation->kinds.size());
            return 2;
        }
        Call parsed { &*operation, {} };
        // Word i + 1 belongs to `kinds[i]`, and the values are appended in that order, so
        // `values[i]` is what the operation's `run` expects at position i.
        for (std::size_t i = 0; i < operation->kinds.size(); ++i) {
            const auto value = parse(operation->kinds[i], call[qsizetype(i) + 1]);
            if (!value) {
                std::fprintf(stderr, "norvella-dev edit: %s: bad argument \"%s\", expected %s\n", operation->name,
                    qPrintable(call[qsizetype(i) + 1]), kindName(operation->kinds[i]));
                return 2;
            }
            parsed.values.push_back(*value);
        }
        calls.push_back(std::move(parsed));
    }

    TimelinePlayer player(toolServices());
    // loadSession() is a coroutine task; waitFor() runs the event loop until it ends, so the code
    // after it can be plain sequential code. Its outcome is read from isLoaded().
    QCoro::waitFor(player.loadSession(args[0].toStdString()));
    if (!player.isLoaded()) {
        std::fprintf(stderr, "norvella-dev edit: cannot open the session in \"%s\"\n", qPrintable(args[0]));
        return 1;
    }
    // Has to come after the load, since it asks about the session the player has loaded, and
    // before the first operation, so that a session held elsewhere is not edited. It prints its
    // own message.
    if (DevCommand::refusedAsOpenElsewhere("edit", player))
        return 1;
    for (Call& call : calls) {
        // A volume keyframe is counted within its track (the call's track).
        const TrackID track
            = !call.values.empty() && call.operation->kinds[0] == Kind::track ? call.values[0].track : TrackID::screen;
        // `track` falls back to the screen track when the first argument is not a track, which
        // does no harm because only volume ids look at it. An operation that takes a volumeId must
        // therefore have K::track as its first argument, as the present ones do.
        for (std::size_t i = 0; i < call.values.size(); ++i) {
            const Kind kind = call.operation->kinds[i];
            if (kind < Kind::zoomId)
                continue;
            // Ids are resolved just before their own call runs, not all at the start, so "#N"
            // counts the items as the earlier operations left them. In "deleteZoomRange #0 --
            // deleteZoomRange #0" the second "#0" is looked up in the list that remains after the
            // first deletion.
            const auto id = resolve(player, kind, call.values[i].item, track);
            if (!id) {
                // Only the "#N" form can get here, as a UUID is returned unchanged, so the index
                // is the right thing to print. Operations before this one have already run, and
                // returning does not undo them.
                std::fprintf(
                    stderr, "norvella-dev edit: %s: no item #%d\n", call.operation->name, call.values[i].item.index);
                return 1;
            }
            // Stored back into the call because `run` reads the id from there and dereferences it
            // without a check.
            call.values[i].item.uuid = id;
        }
        call.operation->run(player, call);
    }
    // The rebuilds the edits started end before the saves are waited for.
    while (player.isRebuilding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!player.waitForSaves()) {
        std::fprintf(stderr, "norvella-dev edit: %s\n", qPrintable(player.lastSaveError()));
        return 1;
    }
    // A successful wait is not enough for status 0: an error that the player still holds from a
    // save is reported as well.
    if (!player.lastSaveError().isEmpty()) {
        std::fprintf(stderr, "norvella-dev edit: %s\n", qPrintable(player.lastSaveError()));
        return 1;
    }
    return 0;
}
// Registration happens while this static is initialized, with no call from elsewhere. The macro
// builds the variable's name from the line number, which lets this file register two commands.
NORVELLA_DEV_COMMAND(
    "edit", "<folder> <operation> [args...] [-- <operation> [args...]]...  run player operations (--help)", edit);
// The name must be the one registered just above. Statics of one file are initialized in the order
// they are written, so the command is in the registry before its details are added.
static const bool kEditDetails = DevCommand::addDetails("edit", printOperations);

// An absent waveform becomes JSON null, while one without samples becomes an empty array, so a
// reader of the output can tell the two apart.
Json levels(const std::optional<WaveformData>& waveform)
{
    if (!waveform)
        return nullptr;
    // Made an array explicitly, because a default Json is null and would stay null when there are
    // no samples to append.
    Json list = Json::array();
    for (float level : waveform->samples)
        list.push_back(level);
    return list;
}

// Prints one JSON object with the keys "system_audio" and "mic", each holding the levels of the
// source and of the timeline. Like edit() it returns 2 for wrong arguments and 1 when the session
// does not open.
int waveform(const QStringList& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "norvella-dev waveform: need a session folder\n");
        return 2;
    }
    TimelinePlayerServices services = toolServices();
    // This command only prints, so it asks for reader access and, unlike edit(), does not call
    // refusedAsOpenElsewhere().
    services.access = SessionAccess::reader;
    TimelinePlayer player(std::move(services));
    QCoro::waitFor(player.loadSession(args[0].toStdString()));
    if (!player.isLoaded()) {
        std::fprintf(stderr, "norvella-dev waveform: cannot open the session in \"%s\"\n", qPrintable(args[0]));
        return 1;
    }
    // The waveform accessors below are read only after this wait has ended, so it has to stay
    // between the load and the output.
    QCoro::waitFor(player.waitForWaveforms());
    const auto track = [](const std::optional<WaveformData>& source, const std::optional<WaveformData>& timeline) {
        // The source decides for the whole track: without it the track is null whatever the
        // timeline holds, and with it but no timeline the result is
        // {"source":[...],"timeline":null}. Json(nullptr) is spelled out so that both returns of
        // the lambda have the same type.
        if (!source)
            return Json(nullptr);
        return Json { { "source", levels(source) }, { "timeline", levels(timeline) } };
    };
    const Json out = { { "system_audio", track(player.sourceSystemAudioWaveform(), player.systemAudioWaveform()) },
        { "mic", track(player.sourceMicWaveform(), player.micWaveform()) } };
    std::printf("%s\n", out.dump().c_str());
    return 0;
}
NORVELLA_DEV_COMMAND("waveform", "<folder>  print the session's audio levels as JSON", waveform);

} // namespace
