/*
 * Appends JSON text to the caller's string as the calls come in, keeping only a stack with one
 * frame per open container and a flag for a key awaiting its value. Values pass through
 * beforeValue, which places the comma, line break and indent, and then append their own text.
 * Begin and end calls must pair up, and inside an object each value must follow a call to key.
 */
#include <charconv>
#include <cmath>

#include "Model/JsonSupport.h"
#include "Model/PrettyJsonWriter.h"

void PrettyJsonWriter::newline()
{
    m_out.push_back('\n');
    m_out.append(m_stack.size() * 2, ' ');
}

void PrettyJsonWriter::beforeValue()
{
    // The key has already written the comma and the indent, so its value stays on the same line.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // A value outside any container is the document itself and gets no separator.
    if (m_stack.empty())
        return;
    Frame& frame = m_stack.back();
    if (!frame.empty)
        m_out.push_back(',');
    frame.empty = false;
    newline();
}

void PrettyJsonWriter::beginObject()
{
    beforeValue();
    m_out.push_back('{');
    m_stack.push_back({});
}

void PrettyJsonWriter::endObject()
{
    // The frame is popped before the line break so that the closing bracket lines up with the line
    // that opened the container; an empty one closes at once as "{}". A container must be open
    // here.
    const bool empty = m_stack.back().empty;
    m_stack.pop_back();
    if (!empty)
        newline();
    m_out.push_back('}');
}

void PrettyJsonWriter::beginArray()
{
    beforeValue();
    m_out.push_back('[');
    m_stack.push_back({});
}

void PrettyJsonWriter::endArray()
{
    const bool empty = m_stack.back().empty;
    m_stack.pop_back();
    if (!empty)
        newline();
    m_out.push_back(']');
}

void PrettyJsonWriter::key(std::string_view name)
{
    // Needs an open object. The separator is written here rather than in beforeValue, which the
    // flag set below makes skip its own.
    Frame& frame = m_stack.back();
    if (!frame.empty)
        m_out.push_back(',');
    frame.empty = false;
    newline();
    writeString(name);
    m_out.append(": ");
    m_afterKey = true;
}

void PrettyJsonWriter::value(double number)
{
    // Checked before anything is appended, so a refused number leaves no stray comma behind,
    // though a key written before it remains.
    if (!std::isfinite(number))
        throw JsonEncodeError("a number is not finite and cannot be written");
    beforeValue();
    // The same digits nlohmann::json writes, so both writers agree byte for byte.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, end);
}

void PrettyJsonWriter::value(float number)
{
    value(JsonWrite::shortestDecimal(number));
}

void PrettyJsonWriter::value(std::int64_t number)
{
    beforeValue();
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the
    // conversion cannot run out of room and its error code is not looked at.
    char buffer[24];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, printed.ptr);
}

void PrettyJsonWriter::value(std::uint64_t number)
{
    beforeValue();
    char buffer[24];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, printed.ptr);
}

void PrettyJsonWriter::value(bool flag)
{
    beforeValue();
    m_out.append(flag ? "true" : "false");
}

namespace {
// Length of the valid UTF-8 sequence at `text[i]`, or 0 when it is invalid.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    // The index must lie inside the text. The cast keeps bytes from 0x80 up from turning negative
    // where char is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned codePoint = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads above 0xF4 would exceed
    // U+10FFFF, so neither is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = codePoint << 6 | (byte(i + k) & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below the minimum of 0x800
    // for three bytes, and ED A0 80 decodes to the surrogate 0xD800.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

void PrettyJsonWriter::value(std::string_view text)
{
    beforeValue();
    writeString(text);
}

void PrettyJsonWriter::writeString(std::string_view text)
{
    m_out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        // Plain printable ASCII is copied in runs.
        std::size_t run = i;
        while (run < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++run;
        }
        if (run > i) {
            m_out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                m_out.append("\xEF\xBF\xBD"); // U+FFFD, as nlohmann's replace handler does
                ++i;
            } else {
                m_out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                m_out.append("\\u00");
                m_out.push_back(kHex[c >> 4]);
                m_out.push_back(kHex[c & 0x0F]);
            } else {
                m_out.push_back(static_cast<char>(c));
            }
        }
        // Reached only after an escape; runs and non-ASCII bytes have moved the index themselves.
        ++i;
    }
    m_out.push_back('"');
}

void PrettyJsonWriter::value(const Uuid& uuid)
{
    beforeValue();
    // Two quotes around 36 characters. The text skips writeString, so it must need no escaping.
    char text[38];
    text[0] = '"';
    uuid.write(text + 1);
    text[37] = '"';
    m_out.append(text, sizeof text);
}
