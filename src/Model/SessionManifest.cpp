#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Model/LargeList.h"
#include "Model/SessionManifest.h"

std::string SessionManifestError::debugDescription() const
{
    return std::string(kind == Kind::invalidJson ? "invalidJson(" : "notAnObject(") + detail + ")";
}

std::string SessionManifestError::message() const
{
    return kind == Kind::invalidJson ? "The session manifest is not valid JSON: " + detail
                                     : "The session manifest is not a JSON object.";
}

namespace SessionManifest {
namespace {
enum class ScalarKind { absent, string, integer, unsignedInteger, floating, boolean };

// One JSON value as far as the manifest reader cares: a scalar of some kind,
// or anything else (null, an array, an object), which counts as absent.
// The pointer list read by hand holds its strings as views of the bytes:
// no string is made for a value until a record takes it.
template <class Text> struct BasicScalar {
    using Kind = ScalarKind;
    Kind kind = Kind::absent;
    Text text;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    bool boolean = false;
};
using Scalar = BasicScalar<std::string>;
using PlainScalar = BasicScalar<std::string_view>;

Scalar scalarOf(const Json* v)
{
    Scalar s;
    if (!v)
        return s;
    switch (v->type()) {
    case Json::value_t::string:
        s.kind = Scalar::Kind::string;
        s.text = v->get_ref<const std::string&>();
        break;
    case Json::value_t::number_integer:
        s.kind = Scalar::Kind::integer;
        s.integer = v->get<std::int64_t>();
        break;
    case Json::value_t::number_unsigned:
        s.kind = Scalar::Kind::unsignedInteger;
        s.unsignedInteger = v->get<std::uint64_t>();
        break;
    case Json::value_t::number_float:
        s.kind = Scalar::Kind::floating;
        s.floating = v->get<double>();
        break;
    case Json::value_t::boolean:
        s.kind = Scalar::Kind::boolean;
        s.boolean = v->get<bool>();
        break;
    default:
        break;
    }
    return s;
}

template <class Text> std::optional<double> number(const BasicScalar<Text>& s)
{
    double d = 0;
    switch (s.kind) {
    case Scalar::Kind::integer:
        d = static_cast<double>(s.integer);
        break;
    case Scalar::Kind::unsignedInteger:
        d = static_cast<double>(s.unsignedInteger);
        break;
    case Scalar::Kind::floating:
        d = s.floating;
        break;
    default:
        return std::nullopt;
    }
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

bool fitsInt64(double d)
{
    return d >= -9.2233720368547758e18 && d < 9.2233720368547758e18;
}

// A number with no fractional part that fits a 64-bit signed integer.
template <class Text> std::optional<std::int64_t> wholeNumber(const BasicScalar<Text>& s)
{
    switch (s.kind) {
    case Scalar::Kind::integer:
        return s.integer;
    case Scalar::Kind::unsignedInteger:
        if (s.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(s.unsignedInteger);
    case Scalar::Kind::floating:
        if (std::isfinite(s.floating) && std::trunc(s.floating) == s.floating && fitsInt64(s.floating))
            return static_cast<std::int64_t>(s.floating);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Cursor positions: whole numbers as they are, other numbers truncated toward
// zero; anything outside a 64-bit integer counts as absent.
template <class Text> std::optional<std::int64_t> truncatedNumber(const BasicScalar<Text>& s)
{
    if (const auto whole = wholeNumber(s))
        return whole;
    const auto d = number(s);
    if (!d || !fitsInt64(std::trunc(*d)))
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*d));
}

std::optional<std::string> string(Scalar& s)
{
    if (s.kind != Scalar::Kind::string)
        return std::nullopt;
    return std::move(s.text);
}

std::optional<std::string> string(const PlainScalar& s)
{
    if (s.kind != PlainScalar::Kind::string)
        return std::nullopt;
    return std::string(s.text);
}

const Json* value(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Json& object, std::string_view key)
{
    return number(scalarOf(value(object, key)));
}

std::optional<std::int64_t> wholeNumber(const Json& object, std::string_view key)
{
    return wholeNumber(scalarOf(value(object, key)));
}

std::optional<bool> boolean(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> string(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get_ref<const std::string&>();
}

const Json& emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

const Json& objectOrEmpty(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    return v && v->is_object() ? *v : emptyObject();
}

// The array under `key` when every element is an object; otherwise none.
const Json* arrayOfObjects(const Json& manifest, std::string_view key)
{
    const Json* v = value(manifest, key);
    if (!v || !v->is_array())
        return nullptr;
    for (const Json& element : *v)
        if (!element.is_object())
            return nullptr;
    return v;
}

CodableColor colour(const Json& styling, std::string_view key, CodableColor fallback)
{
    const Json& object = objectOrEmpty(styling, key);
    return { number(object, "r").value_or(fallback.red), number(object, "g").value_or(fallback.green),
        number(object, "b").value_or(fallback.blue) };
}

FillType fillType(const Json& styling)
{
    auto raw = string(styling, "fill_type");
    if (!raw)
        raw = string(styling, "background_type");
    if (!raw)
        return FillType::none;
    return fromRawValue<FillType>(*raw).value_or(FillType::none);
}

// ---- Event entries, shared by the tree reader and the streaming reader ----
// Each entry is read into slots, one per key the reader knows; a key seen
// twice keeps its last value, as a document tree would.
enum class EventList { cursor, keystroke, camera };
constexpr std::string_view kEventKeys[] = { "cursor_events", "keystroke_events", "camera_pip_events" };

constexpr std::array<std::string_view, 6> kCursorKeys { "type", "t", "x", "y", "button", "cursorType" };
constexpr std::array<std::string_view, 7> kKeystrokeKeys { "id", "t", "keyCode", "keyType", "displayString",
    "modifiers", "velocity" };
constexpr std::array<std::string_view, 3> kCameraKeys { "t", "x", "y" };
constexpr std::size_t kMaxSlots = 7;
template <class Text> using BasicSlots = std::array<BasicScalar<Text>, kMaxSlots>;
using Slots = BasicSlots<std::string>;

int slotOf(EventList list, std::string_view key)
{
    const auto find = [&](const auto& keys) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return static_cast<int>(i);
        return -1;
    };
    switch (list) {
    case EventList::cursor:
        return find(kCursorKeys);
    case EventList::keystroke:
        return find(kKeystrokeKeys);
    case EventList::camera:
        return find(kCameraKeys);
    }
    return -1;
}

template <class Text> void fillCursorRecord(TimelineCursorEvent& event, BasicSlots<Text>& slots)
{
    event.id = Uuid::random();
    event.type = string(slots[0]).value_or("move");
    event.time = number(slots[1]).value_or(0);
    event.x = truncatedNumber(slots[2]).value_or(0);
    event.y = truncatedNumber(slots[3]).value_or(0);
    event.button = string(slots[4]);
    event.cursorType = string(slots[5]);
    event.enabled = true;
}

TimelineCursorEvent cursorRecord(Slots& slots)
{
    TimelineCursorEvent event;
    fillCursorRecord(event, slots);
    return event;
}

TimelineKeystrokeEvent keystrokeRecord(Slots& slots)
{
    TimelineKeystrokeEvent event;
    const auto idText = string(slots[0]);
    const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    event.id = id ? *id : Uuid::random();
    event.time = number(slots[1]).value_or(0);
    const auto keyCode = wholeNumber(slots[2]);
    event.keyCode = keyCode && *keyCode >= 0 && *keyCode <= 65535 ? static_cast<std::uint16_t>(*keyCode) : 0;
    event.keyType = string(slots[3]).value_or("key");
    event.displayString = string(slots[4]).value_or("?");
    event.modifiers = string(slots[5]);
    event.velocity = number(slots[6]).value_or(0.5);
    event.enabled = true;
    return event;
}

TimelineCameraPiPEvent cameraRecord(Slots& slots)
{
    return TimelineCameraPiPEvent { Uuid::random(), number(slots[0]).value_or(0), number(slots[1]).value_or(0),
        number(slots[2]).value_or(0), std::nullopt };
}

template <class Record, std::size_t N, class Make>
std::vector<Record> recordsFromTree(
    const Json& manifest, EventList list, const std::array<std::string_view, N>& keys, Make make)
{
    std::vector<Record> records;
    const Json* array = arrayOfObjects(manifest, kEventKeys[static_cast<int>(list)]);
    if (!array)
        return records;
    records.reserve(array->size());
    for (const Json& entry : *array) {
        Slots slots;
        for (std::size_t i = 0; i < N; ++i)
            slots[i] = scalarOf(value(entry, keys[i]));
        records.push_back(make(slots));
    }
    return records;
}

// The streaming reader: a SAX consumer that turns the elements of the three
// top-level event arrays straight into records and hands every other part of
// the document to nlohmann's tree builder.
class ManifestReader {
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    // `cursorsRead`: the pointer list was read already (readCursorList) and
    // stands in the bytes parsed as an empty array, which leaves it as it is.
    ManifestReader(Contents& contents, bool cursorsRead = false)
        : m_contents(contents)
        , m_builder(m_root, false)
        , m_cursorsRead(cursorsRead)
    {
    }

    bool null()
    {
        return scalar(Scalar {}, [&] { return m_builder.null(); });
    }
    bool boolean(bool v)
    {
        Scalar s;
        s.kind = Scalar::Kind::boolean;
        s.boolean = v;
        return scalar(std::move(s), [&] { return m_builder.boolean(v); });
    }
    bool number_integer(std::int64_t v)
    {
        Scalar s;
        s.kind = Scalar::Kind::integer;
        s.integer = v;
        return scalar(std::move(s), [&] { return m_builder.number_integer(v); });
    }
    bool number_unsigned(std::uint64_t v)
    {
        Scalar s;
        s.kind = Scalar::Kind::unsignedInteger;
        s.unsignedInteger = v;
        return scalar(std::move(s), [&] { return m_builder.number_unsigned(v); });
    }
    bool number_float(double v, const std::string& text)
    {
        Scalar s;
        s.kind = Scalar::Kind::floating;
        s.floating = v;
        return scalar(std::move(s), [&] { return m_builder.number_float(v, text); });
    }
    bool string(std::string& v)
    {
        if (m_state == State::tree || m_state == State::topLevel)
            return scalar(Scalar {}, [&] { return m_builder.string(v); });
        Scalar s;
        s.kind = Scalar::Kind::string;
        s.text = std::move(v);
        return scalar(std::move(s), [] { return true; });
    }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t length) { return open(true, length); }
    bool start_array(std::size_t length) { return open(false, length); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

    bool key(std::string& name)
    {
        switch (m_state) {
        case State::topLevel:
            m_pendingList.reset();
            for (int i = 0; i < 3; ++i)
                if (name == kEventKeys[i])
                    m_pendingList = static_cast<EventList>(i);
            if (m_pendingList)
                return true; // the value goes to the list, not to the tree
            return m_builder.key(name);
        case State::tree:
            return m_builder.key(name);
        case State::entry:
            m_slot = slotOf(m_list, name);
            return true;
        default:
            return true;
        }
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }
    Json& root() { return m_root; }

private:
    // Where the reader is: in the part kept as a tree (topLevel is the
    // top-level object itself), in an event array, in one entry of it, or
    // skipping a value that counts as absent.
    enum class State { tree, topLevel, eventArray, entry, skip };

    template <class Forward> bool scalar(Scalar&& s, Forward forward)
    {
        switch (m_state) {
        case State::tree:
            return forward();
        case State::topLevel:
            if (m_pendingList) {
                // A list that is not an array counts as absent; a later key
                // of the same name replaces an earlier one.
                listFor(*m_pendingList, true);
                m_pendingList.reset();
                return true;
            }
            return forward();
        case State::eventArray:
            m_listValid = false; // an element that is not an object
            return true;
        case State::entry:
            if (m_slot >= 0)
                m_slots[static_cast<std::size_t>(m_slot)] = std::move(s);
            return true;
        case State::skip:
            return true;
        }
        return true;
    }

    bool open(bool object, std::size_t length)
    {
        ++m_depth;
        switch (m_state) {
        case State::tree:
            if (m_depth == 1 && object) {
                m_state = State::topLevel;
            }
            return object ? m_builder.start_object(length) : m_builder.start_array(length);
        case State::topLevel:
            if (m_pendingList) {
                m_list = *m_pendingList;
                m_pendingList.reset();
                listFor(m_list, !(m_cursorsRead && m_list == EventList::cursor && !object));
                if (object) {
                    skipFrom(State::topLevel);
                } else {
                    m_state = State::eventArray;
                    m_listValid = true;
                }
                return true;
            }
            m_state = State::tree;
            m_treeBase = m_depth;
            return object ? m_builder.start_object(length) : m_builder.start_array(length);
        case State::eventArray:
            if (object) {
                m_state = State::entry;
                m_slots = Slots {};
                m_slot = -1;
            } else {
                m_listValid = false;
                skipFrom(State::eventArray);
            }
            return true;
        case State::entry:
            if (m_slot >= 0)
                m_slots[static_cast<std::size_t>(m_slot)] = Scalar {};
            skipFrom(State::entry);
            return true;
        case State::skip:
            return true;
        }
        return true;
    }

    bool close(bool object)
    {
        const int depth = m_depth--;
        switch (m_state) {
        case State::tree:
            if (depth == m_treeBase)
                m_state = State::topLevel;
            return object ? m_builder.end_object() : m_builder.end_array();
        case State::topLevel:
            m_state = State::tree; // the end of the top-level object
            return m_builder.end_object();
        case State::eventArray:
            if (!m_listValid)
                listFor(m_list, true);
            m_state = State::topLevel;
            return true;
        case State::entry:
            switch (m_list) {
            case EventList::cursor:
                // Made where it stays: no record moved per sample.
                fillCursorRecord(m_contents.cursorEvents.emplace_back(), m_slots);
                break;
            case EventList::keystroke:
                m_contents.keystrokeEvents.push_back(keystrokeRecord(m_slots));
                break;
            case EventList::camera:
                m_contents.cameraPiPEvents.push_back(cameraRecord(m_slots));
                break;
            }
            m_state = State::eventArray;
            return true;
        case State::skip:
            if (depth == m_skipBase)
                m_state = m_resume;
            return true;
        }
        return true;
    }

    void skipFrom(State resume)
    {
        m_resume = resume;
        m_skipBase = m_depth;
        m_state = State::skip;
    }

    void listFor(EventList list, bool clear)
    {
        if (!clear)
            return;
        switch (list) {
        case EventList::cursor:
            m_contents.cursorEvents.clear();
            break;
        case EventList::keystroke:
            m_contents.keystrokeEvents.clear();
            break;
        case EventList::camera:
            m_contents.cameraPiPEvents.clear();
            break;
        }
    }

    Contents& m_contents;
    Json m_root;
    Builder m_builder;
    bool m_cursorsRead = false;
    State m_state = State::tree;
    int m_depth = 0;
    int m_treeBase = 0;
    int m_skipBase = 0;
    State m_resume = State::tree;
    std::optional<EventList> m_pendingList;
    EventList m_list = EventList::cursor;
    bool m_listValid = true;
    Slots m_slots;
    int m_slot = -1;
    std::string m_error;
};

// ---- The pointer list read by hand ----
// Nearly all of a long recording's manifest is its pointer list, entries of
// a few short strings and numbers each. They are read here without the
// general parser's token strings; whatever is not that plain form (an escape,
// a byte above ASCII, a nested value, a literal, a number the general parser
// reads otherwise) makes the whole manifest go the general way, so both ways
// always read the same records and report the same errors.
class CursorListScanner {
public:
    CursorListScanner(std::string_view bytes, std::size_t at)
        : m_bytes(bytes)
        , m_at(at)
    {
    }

    // Reads the array starting at the scanner's position into `records`;
    // false (records unusable) where the plain form ends.
    bool read(std::vector<TimelineCursorEvent>& records)
    {
        if (!take('['))
            return false;
        skipSpace();
        if (take(']'))
            return true;
        for (;;) {
            BasicSlots<std::string_view> slots;
            if (!entry(slots))
                return false;
            fillCursorRecord(records.emplace_back(), slots);
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
    }

    std::size_t position() const { return m_at; }

private:
    bool entry(BasicSlots<std::string_view>& slots)
    {
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            std::string_view key;
            if (!plainString(key))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            const int slot = slotOf(EventList::cursor, key);
            PlainScalar value;
            if (!scalar(value))
                return false;
            if (slot >= 0)
                slots[static_cast<std::size_t>(slot)] = std::move(value);
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
    }

    bool scalar(PlainScalar& value)
    {
        if (m_at < m_bytes.size() && m_bytes[m_at] == '"') {
            std::string_view text;
            if (!plainString(text))
                return false;
            value.kind = Scalar::Kind::string;
            value.text = text;
            return true;
        }
        return number(value);
    }

    // A string of printable ASCII without escapes.
    bool plainString(std::string_view& text)
    {
        if (!take('"'))
            return false;
        const std::size_t start = m_at;
        while (m_at < m_bytes.size()) {
            const auto c = static_cast<unsigned char>(m_bytes[m_at]);
            if (c == '"') {
                text = m_bytes.substr(start, m_at - start);
                ++m_at;
                return true;
            }
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++m_at;
        }
        return false;
    }

    // A JSON number as the general parser types it: a whole number of up to
    // 18 digits as an integer (unsigned unless negative), any other as a
    // double rounded as strtod rounds it.
    bool number(PlainScalar& value)
    {
        const std::size_t start = m_at;
        take('-');
        const std::size_t digitsStart = m_at;
        if (take('0')) {
        } else if (!digits())
            return false;
        const std::size_t wholeDigits = m_at - digitsStart;
        bool isFloat = false;
        if (take('.')) {
            isFloat = true;
            if (!digits())
                return false;
        }
        if (take('e') || take('E')) {
            isFloat = true;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        const std::string_view token = m_bytes.substr(start, m_at - start);
        if (!isFloat && wholeDigits <= 18) {
            std::int64_t whole = 0;
            if (std::from_chars(token.data(), token.data() + token.size(), whole).ec != std::errc {})
                return false;
            if (token[0] == '-') {
                value.kind = Scalar::Kind::integer;
                value.integer = whole;
            } else {
                value.kind = Scalar::Kind::unsignedInteger;
                value.unsignedInteger = static_cast<std::uint64_t>(whole);
            }
            return true;
        }
        if (!isFloat)
            return false; // a long whole number: the general parser decides its type
        double d = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), d);
        if (error != std::errc {} || end != token.data() + token.size() || !std::isfinite(d))
            return false;
        value.kind = Scalar::Kind::floating;
        value.floating = d;
        return true;
    }

    bool digits()
    {
        const std::size_t start = m_at;
        while (m_at < m_bytes.size() && m_bytes[m_at] >= '0' && m_bytes[m_at] <= '9')
            ++m_at;
        return m_at > start;
    }

    bool take(char c)
    {
        if (m_at < m_bytes.size() && m_bytes[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (m_at < m_bytes.size()
            && (m_bytes[m_at] == ' ' || m_bytes[m_at] == '\n' || m_bytes[m_at] == '\r' || m_bytes[m_at] == '\t'))
            ++m_at;
    }

    std::string_view m_bytes;
    std::size_t m_at;
};

// Where the value of the top-level key "cursor_events" lies, when the top
// level is an object holding that key once and its value is an array: the
// array's first and one-past-last byte. The bytes around it are only walked
// over here (strings skipped, nesting counted); the general parser checks
// them afterwards.
struct ListBytes {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<ListBytes> readCursorList(std::string_view bytes, std::vector<TimelineCursorEvent>& records)
{
    constexpr std::string_view kKey = "cursor_events";
    std::size_t at = bytes.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || bytes[at] != '{')
        return std::nullopt;
    std::optional<ListBytes> found;
    int depth = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '"') {
            // To the closing quote: one not preceded by an odd run of backslashes.
            std::size_t close = at;
            for (;;) {
                close = bytes.find('"', close + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                std::size_t slashes = 0;
                while (bytes[close - 1 - slashes] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
            }
            const std::string_view text = bytes.substr(at + 1, close - at - 1);
            at = close + 1;
            if (depth != 1 || text != kKey)
                continue;
            std::size_t colon = bytes.find_first_not_of(" \t\r\n", at);
            if (colon == std::string_view::npos || bytes[colon] != ':')
                continue; // a value, not a key
            if (found)
                return std::nullopt; // the key twice: the general parser keeps the last
            const std::size_t value = bytes.find_first_not_of(" \t\r\n", colon + 1);
            if (value == std::string_view::npos || bytes[value] != '[')
                return std::nullopt;
            CursorListScanner scanner(bytes, value);
            if (!scanner.read(records))
                return std::nullopt;
            found = ListBytes { value, scanner.position() };
            at = scanner.position();
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        ++at;
    }
    return found;
}

constexpr double kDragGap = 0.3;
} // namespace

Expected<Json, SessionManifestError> parse(std::string_view bytes)
{
    Json json;
    try {
        json = Json::parse(bytes);
    } catch (const Json::exception& error) {
        return Unexpected(SessionManifestError { SessionManifestError::Kind::invalidJson, error.what() });
    }
    if (!json.is_object())
        return Unexpected(SessionManifestError { SessionManifestError::Kind::notAnObject, json.type_name() });
    return json;
}

Sources readSources(const Json& manifest)
{
    const Json& sources = objectOrEmpty(manifest, "sources");
    const Json& screen = objectOrEmpty(sources, "screen");
    const Json& camera = objectOrEmpty(sources, "camera");
    Sources result;
    result.hasScreen = boolean(screen, "enabled").value_or(false);
    result.hasSystemAudio = boolean(objectOrEmpty(sources, "system_audio"), "enabled").value_or(false);
    result.hasMic = boolean(objectOrEmpty(sources, "mic"), "enabled").value_or(false);
    result.hasCamera = boolean(camera, "enabled").value_or(false);
    result.screenSize = { static_cast<double>(wholeNumber(screen, "width").value_or(1920)),
        static_cast<double>(wholeNumber(screen, "height").value_or(1080)) };
    result.cameraSize = { static_cast<double>(wholeNumber(camera, "width").value_or(1920)),
        static_cast<double>(wholeNumber(camera, "height").value_or(1080)) };
    if (const auto corner = string(camera, "pip_corner"))
        result.cameraPiPCorner = fromRawValue<CameraPiPCorner>(*corner).value_or(CameraPiPCorner::bottomRight);
    return result;
}

double readDuration(const Json& manifest)
{
    return number(manifest, "duration_seconds").value_or(0);
}

namespace {
// About how many entries the event list under `key` holds: the objects
// between the start of the list and the first ']' after it (no entry holds a
// list). The key is looked for from `from` on, and then from the start;
// `from` moves to that ']'. Only a reservation rests on it.
std::size_t countedEntries(std::string_view bytes, std::string_view key, std::size_t& from)
{
    // memmem rather than string_view::find, which compares at every quote;
    // and the lists come one after another, so that a key is not looked for
    // across the megabytes of the pointer list before it.
    const auto find = [&](std::size_t start) {
        return static_cast<const char*>(::memmem(bytes.data() + start, bytes.size() - start, key.data(), key.size()));
    };
    const char* found = find(std::min(from, bytes.size()));
    if (!found && from > 0)
        found = find(0);
    if (!found)
        return 0;
    const std::size_t at = static_cast<std::size_t>(found - bytes.data());
    const std::size_t open = bytes.find('[', at);
    if (open == std::string_view::npos)
        return 0;
    const std::size_t close = std::min(bytes.find(']', open), bytes.size());
    from = close;
    // From '{' to '{' by memchr: entries are dozens of bytes apart.
    std::size_t count = 0;
    const char* end = bytes.data() + close;
    for (const char* p = bytes.data() + open; (p = static_cast<const char*>(std::memchr(p, '{', end - p))); ++p)
        ++count;
    return count;
}
} // namespace

Expected<Contents, SessionManifestError> read(std::string_view bytes)
{
    Contents contents;
    // A long recording's manifest is nearly all events: each list is made
    // as long as it will be at once, not moved to a larger block time and
    // again as it grows.
    std::size_t from = 0;
    reserveLargeList(contents.cursorEvents, countedEntries(bytes, "\"cursor_events\"", from));
    reserveLargeList(contents.keystrokeEvents, countedEntries(bytes, "\"keystroke_events\"", from));
    reserveLargeList(contents.cameraPiPEvents, countedEntries(bytes, "\"camera_pip_events\"", from));
    // The pointer list read by hand, the rest of the document (the list
    // standing as "[]") by the general parser; where either fails, all of it
    // is read the general way, which also words the error.
    if (const auto list = readCursorList(bytes, contents.cursorEvents)) {
        std::string rest;
        rest.reserve(bytes.size() - (list->end - list->begin) + 2);
        rest.append(bytes.substr(0, list->begin)).append("[]").append(bytes.substr(list->end));
        ManifestReader reader(contents, true);
        if (Json::sax_parse(rest, &reader) && reader.root().is_object()) {
            contents.object = std::move(reader.root());
            return contents;
        }
    }
    contents.cursorEvents.clear();
    contents.keystrokeEvents.clear();
    contents.cameraPiPEvents.clear();
    ManifestReader reader(contents);
    if (!Json::sax_parse(bytes, &reader))
        return Unexpected(SessionManifestError { SessionManifestError::Kind::invalidJson, reader.error() });
    if (!reader.root().is_object())
        return Unexpected(SessionManifestError { SessionManifestError::Kind::notAnObject, reader.root().type_name() });
    contents.object = std::move(reader.root());
    return contents;
}

std::vector<TimelineCursorEvent> parseCursorEvents(const Json& manifest)
{
    return recordsFromTree<TimelineCursorEvent>(manifest, EventList::cursor, kCursorKeys, cursorRecord);
}

std::vector<TimelineKeystrokeEvent> parseKeystrokeEvents(const Json& manifest)
{
    return recordsFromTree<TimelineKeystrokeEvent>(manifest, EventList::keystroke, kKeystrokeKeys, keystrokeRecord);
}

std::vector<TimelineCameraPiPEvent> parseCameraPiPEvents(const Json& manifest)
{
    return recordsFromTree<TimelineCameraPiPEvent>(manifest, EventList::camera, kCameraKeys, cameraRecord);
}

std::vector<TimelineCursorEvent> removeCameraDragClicks(
    std::vector<TimelineCursorEvent> cursorEvents, const std::vector<TimelineCameraPiPEvent>& cameraEvents)
{
    const std::size_t n = cameraEvents.size();
    if (n <= 1)
        return cursorEvents;

    // Runs of samples split at pauses (gaps above 0.3 s). The first sample
    // opens a run only when the second follows it closely; after it, every
    // sample belongs to a run, a lone sample between pauses being its own.
    struct Window {
        double from;
        double to;
    };
    std::vector<Window> windows;
    std::size_t runStart = cameraEvents[1].time - cameraEvents[0].time > kDragGap ? 1 : 0;
    for (std::size_t i = runStart; i < n; ++i) {
        const bool runEnds = i + 1 == n || cameraEvents[i + 1].time - cameraEvents[i].time > kDragGap;
        if (runEnds) {
            windows.push_back({ cameraEvents[runStart].time - 0.2, cameraEvents[i].time + 0.1 });
            runStart = i + 1;
        }
    }

    // Windows sorted by start with the running maximum of their ends, so each
    // click is tested in logarithmic time even with many drags.
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.from < b.from; });
    std::vector<double> maxEnd(windows.size());
    double running = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < windows.size(); ++i)
        maxEnd[i] = running = std::max(running, windows[i].to);
    const auto inAnyWindow = [&](double t) {
        const auto after = std::upper_bound(
            windows.begin(), windows.end(), t, [](double time, const Window& w) { return time < w.from; });
        if (after == windows.begin())
            return false;
        return maxEnd[static_cast<std::size_t>(after - windows.begin()) - 1] >= t;
    };

    std::erase_if(cursorEvents,
        [&](const TimelineCursorEvent& event) { return event.type == "click" && inAnyWindow(event.time); });
    return cursorEvents;
}

std::vector<TimelineCameraPiPEvent> simplifyCameraPiPEvents(const std::vector<TimelineCameraPiPEvent>& events)
{
    const std::size_t n = events.size();
    if (n <= 1)
        return events;
    std::vector<TimelineCameraPiPEvent> output;
    output.push_back(events[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (events[i + 1].time - events[i].time > kDragGap) {
            if (output.back().time != events[i].time)
                output.push_back(events[i]);
            // Rest at the previous position until the next drag starts.
            output.push_back(
                TimelineCameraPiPEvent { Uuid::random(), events[i + 1].time, events[i].x, events[i].y, std::nullopt });
        }
    }
    if (output.back().time != events[n - 1].time)
        output.push_back(events[n - 1]);
    return output;
}

namespace {
// The fill the screen and camera stylings share; only the default solid
// colour differs between the two.
template <class Styling> void readFill(const Json& object, Styling& styling, CodableColor solidFallback)
{
    styling.fillType = fillType(object);
    styling.solidColor = colour(object, "solid_color", solidFallback);
    styling.gradientStart = colour(object, "gradient_start", { 0.2, 0.4, 0.8 });
    styling.gradientEnd = colour(object, "gradient_end", { 0.6, 0.2, 0.7 });
    styling.gradientAngle = number(object, "gradient_angle").value_or(45);
}
} // namespace

ScreenStyling parseScreenStyling(const Json& manifest)
{
    ScreenStyling styling;
    const Json* object = value(manifest, "screen_styling");
    if (!object || !object->is_object())
        return styling;
    styling.paddingPercent = number(*object, "padding_percent").value_or(0);
    styling.cornerRadius = number(*object, "corner_radius").value_or(0);
    readFill(*object, styling, { 0, 0, 0 });
    return styling;
}

CameraStyling parseCameraStyling(const Json& manifest, std::string_view key)
{
    CameraStyling styling;
    const Json* object = value(manifest, key);
    if (!object || !object->is_object())
        return styling;
    styling.sizePercent = number(*object, "size_percent").value_or(20);
    styling.paddingPercent = number(*object, "padding_percent").value_or(0);
    styling.cornerRadius = number(*object, "corner_radius").value_or(8);
    readFill(*object, styling, { 0.1, 0.1, 0.1 });
    return styling;
}

SessionInfo sessionInfo(
    Contents manifest, const std::filesystem::path& folder, EditState editState, bool cameraMaskFileExists)
{
    const Sources sources = readSources(manifest.object);

    SessionInfo info;
    info.folderURL = folder;
    info.duration = readDuration(manifest.object);
    info.hasScreen = sources.hasScreen;
    info.hasSystemAudio = sources.hasSystemAudio;
    info.hasMic = sources.hasMic;
    info.hasCamera = sources.hasCamera;
    info.hasCameraMask = sources.hasCamera && cameraMaskFileExists;
    info.screenSize = sources.screenSize;
    info.cameraSize = sources.cameraSize;
    info.cameraPiPCorner = sources.cameraPiPCorner;
    info.cursorEvents = removeCameraDragClicks(std::move(manifest.cursorEvents), manifest.cameraPiPEvents);
    info.keystrokeEvents = std::move(manifest.keystrokeEvents);
    info.recordedCameraPiPEvents = simplifyCameraPiPEvents(manifest.cameraPiPEvents);
    info.styling = parseScreenStyling(manifest.object);
    info.cameraStyling = parseCameraStyling(manifest.object, "camera_styling");
    info.editState = std::move(editState);
    // Overrides replace the recorded keyframes; they carry no ids, so each
    // takes the id of a recorded keyframe at its time or a fresh one.
    info.cameraPiPEvents
        = info.editState.resolvedCameraPiPEvents(info.recordedCameraPiPEvents, info.recordedCameraPiPEvents);
    if (info.editState.screenStyling)
        info.styling = *info.editState.screenStyling;
    if (info.editState.cameraStyling)
        info.cameraStyling = *info.editState.cameraStyling;
    return info;
}
} // namespace SessionManifest
