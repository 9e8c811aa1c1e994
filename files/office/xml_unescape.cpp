#include "files/office/xml_unescape.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

const HtmlEntity* _search(const char* name, int length)
{
    const HtmlEntity* end = HTML_ENTITIES + HTML_ENTITY_COUNT;
    const auto less = [](const HtmlEntity& row, const std::pair<const char*, int>& key) {
        const int n = std::min(row.length, key.second);
        const int c = std::memcmp(row.name, key.first, static_cast<std::size_t>(n));
        return c < 0 || (c == 0 && row.length < key.second);
    };
    const auto key = std::make_pair(name, length);
    const HtmlEntity* it = std::lower_bound(HTML_ENTITIES, end, key, less);
    if (it == end || it->length != length ||
        std::memcmp(it->name, name, static_cast<std::size_t>(length)) != 0)
        return nullptr;
    return it;
}

} // namespace

const HtmlEntity* find_html_entity(const char* name, int length)
{
    // The references that XML writers use, ahead of the search.
    static const HtmlEntity* const common[] = {_search("amp;", 4), _search("lt;", 3), _search("gt;", 3),
                                               _search("quot;", 5), _search("apos;", 5)};
    for (const HtmlEntity* e : common)
        if (e->length == length && std::memcmp(e->name, name, static_cast<std::size_t>(length)) == 0)
            return e;
    return _search(name, length);
}

namespace {

// What the standard puts in place of a numeric reference to a C1 control:
// the Windows-1252 character of that byte (controls where 1252 has none).
constexpr char16_t C1_REPLACEMENTS[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t NO_CHAR = 0xFFFFFFFF; // reference decodes to nothing

void _put(char16_t*& out, char32_t cp)
{
    if (cp >= 0x10000) {
        *out++ = QChar::highSurrogate(cp);
        *out++ = QChar::lowSurrogate(cp);
    } else {
        *out++ = static_cast<char16_t>(cp);
    }
}

char32_t _numeric_value(unsigned long long num)
{
    if (num == 0)
        return 0xFFFD;
    if (num == 0x0D)
        return 0x0D;
    if (num >= 0x80 && num <= 0x9F)
        return C1_REPLACEMENTS[num - 0x80];
    if ((num >= 0xD800 && num <= 0xDFFF) || num > 0x10FFFF)
        return 0xFFFD;
    // Controls and noncharacters are dropped outright.
    if ((num >= 0x01 && num <= 0x08) || num == 0x0B || (num >= 0x0E && num <= 0x1F) || num == 0x7F ||
        (num >= 0xFDD0 && num <= 0xFDEF) || (num & 0xFFFE) == 0xFFFE)
        return NO_CHAR;
    return static_cast<char32_t>(num);
}

int _hex_digit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool _in_name(char16_t c)
{
    return c != '\t' && c != '\n' && c != '\f' && c != ' ' && c != '<' && c != '&' && c != '#' && c != ';';
}

// Decodes the reference whose "&" stands at src[amp] into out; returns the
// index just past it, or -1 (out untouched) when the "&" starts none. The
// whole reference is read before anything is written, and no value is longer
// than its reference, so out may trail src in the same buffer.
int _decode_one(const char16_t* src, int size, int amp, char16_t*& out)
{
    int i = amp + 1;
    if (i < size && src[i] == '#') {
        ++i;
        int base = 10;
        if (i < size && (src[i] == 'x' || src[i] == 'X')) {
            base = 16;
            ++i;
        }
        const int digits_start = i;
        unsigned long long num = 0;
        while (i < size) {
            const int d =
                base == 16 ? _hex_digit(src[i]) : (src[i] >= '0' && src[i] <= '9' ? src[i] - '0' : -1);
            if (d < 0)
                break;
            // Anything past the last code point is out of range either way.
            num = std::min<unsigned long long>(num * static_cast<unsigned>(base) + static_cast<unsigned>(d),
                                               0x7FFFFFFFull);
            ++i;
        }
        if (i == digits_start)
            return -1;
        if (i < size && src[i] == ';')
            ++i;
        const char32_t cp = _numeric_value(num);
        if (cp != NO_CHAR)
            _put(out, cp);
        return i;
    }

    // A name: up to 32 code points that are none of the separators.
    char name[40];
    int name_len = 0; // ASCII bytes collected while the name is all ASCII
    bool ascii = true;
    int count = 0;
    while (i < size && count < 32 && _in_name(src[i])) {
        const char16_t c = src[i];
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(src[i + 1]))
            ++i;
        if (c >= 0x80)
            ascii = false;
        else if (ascii)
            name[name_len++] = static_cast<char>(c);
        ++i;
        ++count;
    }
    if (count == 0)
        return -1;
    const int name_end = i;
    if (i < size && src[i] == ';')
        ++i;
    const bool semicolon = i > name_end;

    if (ascii) {
        int len = name_len;
        if (semicolon)
            name[len++] = ';';
        if (const HtmlEntity* e = find_html_entity(name, len)) {
            _put(out, e->value[0]);
            if (e->value[1])
                _put(out, e->value[1]);
            return i;
        }
    }
    // Longest legacy name (no ";") that the collected text begins with; the
    // rest of the text is kept as it stands.
    const int whole = count + (semicolon ? 1 : 0);
    for (int x = std::min({whole - 1, name_len, HTML_ENTITY_MAX_LEGACY_NAME}); x >= 2; --x) {
        if (const HtmlEntity* e = find_html_entity(name, x)) {
            _put(out, e->value[0]);
            if (e->value[1])
                _put(out, e->value[1]);
            return amp + 1 + x;
        }
    }
    return -1;
}

// Qt's own search for one character is vectorised.
int _find_amp(const char16_t* src, int from, int size)
{
    const qsizetype i = QStringView(src + from, size - from).indexOf(QLatin1Char('&'));
    return i < 0 ? size : from + static_cast<int>(i);
}

// The kept text between references; dst trails the source or meets it.
char16_t* _move(const char16_t* from, const char16_t* to, char16_t* dst)
{
    const auto n = static_cast<std::size_t>(to - from);
    if (dst != from)
        std::memmove(dst, from, n * sizeof(char16_t));
    return dst + n;
}

// Decodes from src into dst, which may be src itself; returns the length.
int _unescape(const char16_t* src, int size, char16_t* dst)
{
    char16_t* o = dst;
    int pos = 0;
    int amp = _find_amp(src, 0, size);
    while (amp < size) {
        o = _move(src + pos, src + amp, o);
        pos = amp;
        const int next = _decode_one(src, size, amp, o);
        if (next >= 0)
            pos = next;
        const int from = next >= 0 ? next : amp + 1;
        amp = _find_amp(src, from, size);
    }
    o = _move(src + pos, src + size, o);
    return static_cast<int>(o - dst);
}

} // namespace

QString _xml_unescape(const QString& text)
{
    QString out = text;
    _xml_unescape_in_place(out);
    return out;
}

int _xml_unescape_span(char16_t* text, int size)
{
    if (_find_amp(text, 0, size) == size)
        return size;
    return _unescape(text, size, text);
}

void _xml_unescape_in_place(QString& text)
{
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    const int size = text.size();
    if (_find_amp(src, 0, size) == size)
        return;
    // data() detaches a shared text first; our own buffer is decoded in place.
    char16_t* buffer = reinterpret_cast<char16_t*>(text.data());
    text.truncate(_unescape(buffer, size, buffer));
}

} // namespace ostrel
