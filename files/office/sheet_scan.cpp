#include "files/office/sheet_scan.h"

#include "files/office/ascii_run.h"
#include "files/office/xml_unescape.h"
#include "files/utf8_decode.h"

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

// Decodes bytes (references too, when asked) onto the end of out, after the
// separator when out already holds pieces; returns where the piece starts.
int _append_decoded(QString& out, int count, QLatin1String separator, const char* from, const char* to,
                    bool unescape)
{
    if (count > 0)
        out += separator;
    const int start = out.size();
    const auto bytes = static_cast<std::size_t>(to - from);
    // Cells are short: decoded on the stack, they cost one append.
    char16_t local[256];
    if (bytes <= sizeof(local) / sizeof(local[0])) {
        int n = static_cast<int>(decode_utf8_lossy_into(from, bytes, local));
        if (unescape)
            n = _xml_unescape_span(local, n);
        out.append(reinterpret_cast<const QChar*>(local), n);
        return start;
    }
    out.resize(start + static_cast<int>(bytes));
    char16_t* piece = reinterpret_cast<char16_t*>(out.data()) + start;
    int n = static_cast<int>(decode_utf8_lossy_into(from, bytes, piece));
    if (unescape)
        n = _xml_unescape_span(piece, n);
    out.resize(start + n);
    return start;
}

} // namespace

int append_text_elements(const char* xml, std::size_t size, QString& out, QLatin1String separator)
{
    const char* const end = xml + size;
    const char* p = xml;
    int count = 0;
    while (const char* lt = ascii::find_pair(p, end, '<', 't')) {
        p = lt + 1;
        if (end - lt < 3)
            break;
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
        _append_decoded(out, count, separator, open_end + 1, close, true);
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
        const char* lt = ascii::find_pair(p, end, '<', 'v');
        if (!lt || end - lt < 3)
            break;
        p = lt + 1;
        if (lt[2] != '>')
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
        const int start = _append_decoded(out, count, separator, from, next, false);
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
