#include "files/office/document_text.h"

#include "files/office/ascii_run.h"
#include "files/utf8_decode.h"

#include <cstring>

namespace ostrel {

namespace {

constexpr char PARAGRAPH_END[] = "</w:p>";
constexpr std::ptrdiff_t PARAGRAPH_END_LEN = sizeof(PARAGRAPH_END) - 1;

inline bool _paragraph_end_at(const unsigned char* p, const unsigned char* end)
{
    // p[0] is "<" already.
    return end - p >= PARAGRAPH_END_LEN && p[1] == '/' && p[2] == 'w' && p[3] == ':' && p[4] == 'p' &&
           p[5] == '>';
}

} // namespace

DocumentText::DocumentText(std::size_t max_bytes)
{
    out.resize(static_cast<int>(max_bytes));
}

// "</w:p>" is replaced before tags are removed, so inside a tag it neither
// ends the tag with its ">" nor leaves more than the one character it became.
// A tag needs at least one character between "<" and ">"; a "<" that opens
// none stays as text. Tags begin and end at ASCII bytes, where the decoder
// starts afresh, so the text between them decodes as in the whole part.
std::size_t DocumentText::feed(const char* data, std::size_t size, bool last)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = begin + size;
    const unsigned char* const limit =
        last ? end : (size > LOOKAHEAD ? end - LOOKAHEAD : begin); // room to look ahead
    if (written + size > static_cast<std::size_t>(out.size()))
        out.resize(static_cast<int>(written + size));
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    char16_t* o = base + written;
    const unsigned char* p = begin;
    const unsigned char* tag_start = begin;
    bool invalid = false;
    // Locals, not members, in the loops: stores through o could alias them.
    bool tag = in_tag;
    bool has_text = tag_has_text;
    const bool literal_lt = no_tag_end;

    while (p < limit) {
        if (!tag) {
            while (p < limit) {
                const unsigned char b = *p;
                if (b < 0x80) {
                    if (b == '<')
                        break;
                    const std::size_t n = ascii::widen_run<true>(p, limit, o);
                    p += n;
                    o += n;
                } else {
                    p = utf8::decode_sequence(p, end, o, invalid);
                }
            }
            if (p >= limit)
                break;
            if (_paragraph_end_at(p, end)) {
                *o++ = u'\n';
                p += PARAGRAPH_END_LEN;
            } else if (literal_lt) {
                *o++ = u'<';
                ++p;
            } else {
                tag = true;
                has_text = false;
                tag_start = p++;
                if (!open_tag.isEmpty())
                    open_tag.clear();
            }
        } else {
            const unsigned char* q = ascii::find_angle(p, limit);
            has_text = has_text || q > p;
            p = q;
            if (p >= limit)
                break;
            if (*p == '<') {
                p += _paragraph_end_at(p, end) ? PARAGRAPH_END_LEN : 1;
                has_text = true;
                continue;
            }
            if (!has_text) {
                *o++ = u'<';
                *o++ = u'>';
            }
            tag = false;
            ++p;
        }
    }
    in_tag = tag;
    tag_has_text = has_text;
    written = static_cast<std::size_t>(o - base);
    if (in_tag)
        open_tag.append(reinterpret_cast<const char*>(tag_start), static_cast<int>(p - tag_start));
    if (last && in_tag) {
        // The "<" was text after all, and so is everything after it.
        in_tag = false;
        no_tag_end = true;
        const QByteArray rest = std::move(open_tag);
        open_tag = QByteArray();
        feed(rest.constData(), static_cast<std::size_t>(rest.size()), true);
    }
    return static_cast<std::size_t>(p - begin);
}

QString DocumentText::take()
{
    out.truncate(static_cast<int>(written));
    if (written < static_cast<std::size_t>(out.capacity()) / 2)
        out.squeeze();
    written = 0;
    return std::move(out);
}

} // namespace ostrel
