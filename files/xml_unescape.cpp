/*
 * Replaces numeric and named character references in a text by the characters they stand for.
 * _xml_unescape hops from one "&" to the next, copies the text between them, and lets _decode_one
 * either append the decoded characters or refuse and leave the "&" as plain text. Numbers go
 * through _numeric_value, names through a search of the shared HTML_ENTITIES table, whose rows
 * hold names without the "&" but with the ";" where it belongs to the name.
 */
#include "files/html_entities.h"
#include "files/office_extract.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

// Binary search, so HTML_ENTITIES must stay sorted by byte value with a shorter name before any
// longer one it begins: "amp" comes before "amp;". The search only finds the first row not less
// than the key, hence the check for equality after it.
const HtmlEntity* find_html_entity(const char* name, int length)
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

namespace {

// What the standard puts in place of a numeric reference to a C1 control:
// the Windows-1252 character of that byte (controls where 1252 has none).
constexpr char16_t _C1_REPLACEMENTS[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t _NO_CHAR = 0xFFFFFFFF; // reference decodes to nothing

void _append_code_point(QString& out, char32_t cp)
{
    if (cp >= 0x10000) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(static_cast<char16_t>(cp));
    }
}

// Zero, surrogates and numbers past U+10FFFF become U+FFFD, while 0x80 to 0x9F go through the
// table, so 128 gives U+20AC. Masking with 0xFFFE catches the last two code points of every plane,
// such as 0x1FFFE and 0x1FFFF.
char32_t _numeric_value(unsigned long long num)
{
    if (num == 0)
        return 0xFFFD;
    if (num == 0x0D)
        return 0x0D;
    if (num >= 0x80 && num <= 0x9F)
        return _C1_REPLACEMENTS[num - 0x80];
    if ((num >= 0xD800 && num <= 0xDFFF) || num > 0x10FFFF)
        return 0xFFFD;
    // Controls and noncharacters are dropped outright.
    if ((num >= 0x01 && num <= 0x08) || num == 0x0B || (num >= 0x0E && num <= 0x1F) || num == 0x7F ||
        (num >= 0xFDD0 && num <= 0xFDEF) || (num & 0xFFFE) == 0xFFFE)
        return _NO_CHAR;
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

// Stopping at "&" leaves a following reference intact: in "&foo&lt;" the name ends at the second
// "&", which is then decoded by itself.
bool _in_name(char16_t c)
{
    return c != '\t' && c != '\n' && c != '\f' && c != ' ' && c != '<' && c != '&' && c != '#' && c != ';';
}

// Decodes the reference whose "&" stands at src[amp] into out; returns the
// index just past it, or -1 (out untouched) when the "&" starts none.
int _decode_one(const char16_t* src, int size, int amp, QString& out)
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
        // Clamping after each digit keeps the next step far inside 64 bits (0x7FFFFFFF * 16 + 15),
        // so a digit run of any length cannot wrap round to a valid number.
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
        // "&#;" and "&#x;" have no digits and stay in the text as written.
        if (i == digits_start)
            return -1;
        if (i < size && src[i] == ';')
            ++i;
        const char32_t cp = _numeric_value(num);
        // A dropped character still counts as decoded: the index past the reference is returned,
        // so its source text disappears too.
        if (cp != _NO_CHAR)
            _append_code_point(out, cp);
        return i;
    }

    // A name: up to 32 code points that are none of the separators.
    char name[40];
    int name_len = 0; // ASCII bytes collected while the name is all ASCII
    bool ascii = true;
    int count = 0;
    while (i < size && count < 32 && _in_name(src[i])) {
        const char16_t c = src[i];
        // A surrogate pair is one code point, so both halves are passed over for a single step of
        // count.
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
        // At most 32 characters were collected, so the ";" still fits in the 40 bytes.
        if (semicolon)
            name[len++] = ';';
        if (const HtmlEntity* e = find_html_entity(name, len)) {
            _append_code_point(out, e->value[0]);
            // A zero second value means the entity is a single code point.
            if (e->value[1])
                _append_code_point(out, e->value[1]);
            return i;
        }
    }
    // Longest legacy name (no ";") that the collected text begins with; the
    // rest of the text is kept as it stands.
    const int whole = count + (semicolon ? 1 : 0);
    // The whole text was already looked up or is not ASCII, so prefixes start one shorter, and
    // none may reach past the ASCII part held in name. For "&notit;" the tries "notit" and "noti"
    // fail, "not" matches, and "it;" remains as text.
    for (int x = std::min({whole - 1, name_len, HTML_ENTITY_MAX_LEGACY_NAME}); x >= 2; --x) {
        if (const HtmlEntity* e = find_html_entity(name, x)) {
            _append_code_point(out, e->value[0]);
            if (e->value[1])
                _append_code_point(out, e->value[1]);
            // The x matched characters are ASCII, one unit each, so this index lies just past
            // them.
            return amp + 1 + x;
        }
    }
    return -1;
}

} // namespace

QString _xml_unescape(const QString& text)
{
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    const int size = text.size();
    const char16_t* first = std::find(src, src + size, u'&');
    if (first == src + size)
        return text;

    QString out;
    out.reserve(size);
    int pos = 0;
    int amp = static_cast<int>(first - src);
    while (amp < size) {
        // pos marks the first unit not yet copied. After a refused reference it stays on the "&",
        // which the next append then copies along with the text behind it.
        out.append(reinterpret_cast<const QChar*>(src + pos), amp - pos);
        pos = amp;
        const int next = _decode_one(src, size, amp, out);
        if (next >= 0)
            pos = next;
        // The search resumes behind the decoded reference and never looks at the output, so
        // nothing is decoded twice: "&amp;lt;" gives "&lt;". After a refusal it must step over the
        // "&" or it would find the same one forever.
        const int from = next >= 0 ? next : amp + 1;
        amp = static_cast<int>(std::find(src + from, src + size, u'&') - src);
    }
    out.append(reinterpret_cast<const QChar*>(src + pos), size - pos);
    return out;
}

} // namespace ostrel
