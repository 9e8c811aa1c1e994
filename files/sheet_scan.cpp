#include "files/sheet_scan.h"

#include "files/utf8_decode.h"
#include "files/xml_unescape.h"

#include <cstring>

namespace ostrel {

namespace {

constexpr int MAX_VALUE_CHARS = 40;

const char* _find_char(const char* p, const char* end, char c)
{
    return p < end ? static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p))) : nullptr;
}

// The first "</x>" (x one letter) from p on.
const char* _find_close(const char* p, const char* end, char x)
{
    while ((p = _find_char(p, end, '<'))) {
        if (end - p >= 4 && p[1] == '/' && p[2] == x && p[3] == '>')
            return p;
        ++p;
    }
    return nullptr;
}

bool _xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes bytes onto the end of out, after the separator when out already
// holds pieces; returns where the piece starts.
int _append_decoded(QString& out, int count, QLatin1String separator, const char* from, const char* to)
{
    if (count > 0)
        out += separator;
    const int start = out.size();
    out.resize(start + static_cast<int>(to - from));
    const std::size_t n = decode_utf8_lossy_into(from, static_cast<std::size_t>(to - from),
                                                 reinterpret_cast<char16_t*>(out.data()) + start);
    out.resize(start + static_cast<int>(n));
    return start;
}

} // namespace

int append_text_elements(const char* xml, std::size_t size, QString& out, QLatin1String separator)
{
    const char* const end = xml + size;
    const char* p = xml;
    int count = 0;
    while (const char* lt = _find_char(p, end, '<')) {
        p = lt + 1;
        if (end - lt < 3 || lt[1] != 't')
            continue;
        const char* open_end;
        if (lt[2] == '>') {
            open_end = lt + 2;
        } else if (_xml_space(lt[2])) {
            // Attributes run to the first ">"; "/>" closes an empty element.
            open_end = _find_char(lt + 3, end, '>');
            if (!open_end)
                break; // no later opening tag can end either
            if (open_end[-1] == '/')
                continue;
        } else {
            continue; // <tabColor …>, <tableParts> and the like
        }
        const char* close = _find_close(open_end + 1, end, 't');
        if (!close)
            break; // nothing after here can match
        const int start = _append_decoded(out, count, separator, open_end + 1, close);
        char16_t* piece = reinterpret_cast<char16_t*>(out.data()) + start;
        out.resize(start + _xml_unescape_span(piece, out.size() - start));
        ++count;
        p = close + 4;
    }
    return count;
}

int append_values(const char* xml, std::size_t size, QString& out, QLatin1String separator, int limit)
{
    const char* const end = xml + size;
    const char* p = xml;
    int count = 0;
    while (count < limit) {
        const char* lt = _find_char(p, end, '<');
        if (!lt)
            break;
        p = lt + 1;
        if (end - lt < 3 || lt[1] != 'v' || lt[2] != '>')
            continue;
        const char* from = lt + 3;
        const char* next = _find_char(from, end, '<');
        if (!next)
            break;
        p = next; // no "<" lies between
        // At least one and at most 40 characters; no character takes more
        // than four bytes, so a longer run of bytes needs no decoding to fail.
        const auto bytes = next - from;
        if (bytes == 0 || bytes > 4 * MAX_VALUE_CHARS || end - next < 4 || next[1] != '/' || next[2] != 'v' ||
            next[3] != '>')
            continue;
        const int mark = out.size();
        const int start = _append_decoded(out, count, separator, from, next);
        int chars = 0;
        const char16_t* piece = reinterpret_cast<const char16_t*>(out.constData()) + start;
        for (int i = 0; i < out.size() - start; ++i)
            chars += QChar::isLowSurrogate(piece[i]) && i > 0 && QChar::isHighSurrogate(piece[i - 1]) ? 0 : 1;
        if (chars > MAX_VALUE_CHARS) {
            out.truncate(mark);
            continue;
        }
        ++count;
        p = next + 4;
    }
    return count;
}

} // namespace ostrel
