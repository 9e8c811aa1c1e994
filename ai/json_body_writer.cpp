#include "ai/json_body_writer.h"

#include <array>

namespace ostrel {

namespace {

// Bytes that nlohmann's dump() writes as they are (ensure_ascii off): all but
// the quote, the backslash and control characters. Bytes from 0x80 up are
// written as they are too once the text is known to be valid UTF-8.
constexpr std::array<bool, 256> _make_plain_table()
{
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c >= 0x20 && c != '"' && c != '\\';
    return table;
}
constexpr std::array<bool, 256> PLAIN = _make_plain_table();

// True when every byte can be written as it is: 0x20..0x7f but the quote and
// the backslash. Written as comparisons over fixed blocks rather than a table
// lookup so that the compiler turns each block into a few vector compares;
// a table walk here was a third of the time of a large request body.
bool _plain_ascii(const char* data, std::size_t size)
{
    constexpr std::size_t BLOCK = 64;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto bad = [](unsigned char c) {
        // c - 0x20 wraps for control bytes, so one compare covers both ends.
        return static_cast<unsigned char>((static_cast<unsigned char>(c - 0x20) >= 0x60) | (c == '"') |
                                          (c == '\\'));
    };
    std::size_t i = 0;
    for (; i + BLOCK <= size; i += BLOCK) {
        unsigned char acc = 0;
        for (std::size_t k = 0; k < BLOCK; ++k)
            acc |= bad(p[i + k]);
        if (acc)
            return false;
    }
    unsigned char acc = 0;
    for (; i < size; ++i)
        acc |= bad(p[i]);
    return acc == 0;
}

} // namespace

JsonBodyWriter::JsonBodyWriter(std::size_t expected_size)
{
    out.reserve(expected_size);
}

void JsonBodyWriter::_separate()
{
    if (after_key) {
        after_key = false;
        return;
    }
    if (!first_in_level.empty()) {
        if (!first_in_level.back())
            out += ',';
        first_in_level.back() = false;
    }
}

void JsonBodyWriter::begin_object()
{
    _separate();
    out += '{';
    first_in_level.push_back(true);
}

void JsonBodyWriter::end_object()
{
    out += '}';
    first_in_level.pop_back();
}

void JsonBodyWriter::begin_array()
{
    _separate();
    out += '[';
    first_in_level.push_back(true);
}

void JsonBodyWriter::end_array()
{
    out += ']';
    first_in_level.pop_back();
}

void JsonBodyWriter::key(std::string_view name)
{
    _separate();
    out += '"';
    out.append(name.data(), name.size());
    out += "\":";
    after_key = true;
}

void JsonBodyWriter::_escaped(const char* data, std::size_t size)
{
    static const char HEX[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t run = 0; // start of the pending run of plain bytes
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = p[i];
        if (PLAIN[c])
            continue;
        out.append(data + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    out.append(data + run, size - run);
}

void JsonBodyWriter::value(std::string_view utf8)
{
    _separate();
    out += '"';
    _escaped(utf8.data(), utf8.size());
    out += '"';
}

void JsonBodyWriter::value(const QString& text)
{
    // QString's UTF-8 is always well-formed (a lone surrogate becomes '?').
    const QByteArray utf8 = text.toUtf8();
    value(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void JsonBodyWriter::value(int number)
{
    _separate();
    out += std::to_string(number);
}

void JsonBodyWriter::value_bytes(const QByteArray& bytes, std::string_view prefix)
{
    _separate();
    out += '"';
    _escaped(prefix.data(), prefix.size());
    const auto size = static_cast<std::size_t>(bytes.size());
    if (_plain_ascii(bytes.constData(), size)) {
        out.append(bytes.constData(), size);
    } else {
        // Not clean base64: go through QString so that ill-formed UTF-8 is
        // replaced rather than put on the wire.
        const QByteArray utf8 = QString::fromUtf8(bytes).toUtf8();
        _escaped(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    out += '"';
}

std::string JsonBodyWriter::take()
{
    return std::move(out);
}

} // namespace ostrel
