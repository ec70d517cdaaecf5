// Streams JSON straight into a string in exactly the layout of
// nlohmann::json::dump(2) (two-space indent, "key": value, "{}" and "[]" for
// empty containers), without building a document tree first. Saving a large
// edit document is thereby several times faster. The caller writes the keys of
// every object in ascending byte order itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Model/Uuid.h"

class PrettyJsonWriter {
public:
    explicit PrettyJsonWriter(std::string& out)
        : m_out(out)
    {
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    // Throw JsonEncodeError for a non-finite number.
    void value(double number);
    void value(float number); // with the fewest digits that read back as the same float
    void value(std::int64_t number);
    void value(std::uint64_t number);
    void value(bool flag);
    void value(std::string_view text); // UTF-8; invalid bytes become U+FFFD
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const Uuid& uuid);

private:
    void beforeValue();
    void newline();
    void writeString(std::string_view text);

    struct Frame {
        bool empty = true;
    };
    std::string& m_out;
    std::vector<Frame> m_stack;
    bool m_afterKey = false;
};
