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

namespace {

// Where the bytes from `at` on start, as a position in the whole part.
inline std::uint64_t _at(const char* at, const char* window, std::uint64_t base)
{
    return base + static_cast<std::uint64_t>(at - window);
}

// The end of a window that is not the last: a "<" in its last bytes may
// begin a tag that the next bytes complete.
inline const char* _tail(const char* p, const char* end)
{
    constexpr std::ptrdiff_t KEEP = 8;
    return end - p > KEEP ? end - KEEP : p;
}

} // namespace

std::uint64_t scan_text_elements(const char* window, std::size_t size, std::uint64_t base, bool last,
                                 ScanState& state, QString& out, QLatin1String separator)
{
    const char* const end = window + size;
    const char* p = window + (state.next - base);
    const auto resume = [&](const char* at) { return state.next = _at(at, window, base); };
    while (const char* lt = ascii::find_pair(p, end, '<', 't')) {
        if (end - lt < 3)
            return last ? resume(end) : resume(lt);
        p = lt + 1;
        const char* open_end;
        if (lt[2] == '>') {
            open_end = lt + 2;
        } else if (_xml_space(lt[2])) {
            // Attributes run to the first ">"; "/>" closes an empty element.
            open_end = _find_char(lt + 3, end, '>');
            if (!open_end)
                return last ? resume(end) : resume(lt); // at the end no later opening tag can end either
            if (open_end[-1] == '/')
                continue;
        } else {
            continue; // <tabColor …>, <tableParts> and the like
        }
        const char* close = _find_close(open_end + 1, end, 't');
        if (!close)
            return last ? resume(end) : resume(lt); // at the end nothing after here can match
        _append_decoded(out, state.count, separator, open_end + 1, close, true);
        ++state.count;
        p = close + 4;
    }
    return last ? resume(end) : resume(_tail(p, end));
}

std::uint64_t scan_slide_runs(const char* window, std::size_t size, std::uint64_t base, bool last,
                              ScanState& state, QString& out, QLatin1String separator)
{
    static constexpr char OPEN[] = "<a:t>";
    static constexpr char CLOSE[] = "</a:t>";
    constexpr std::ptrdiff_t OPEN_LEN = 5;
    constexpr std::ptrdiff_t CLOSE_LEN = 6;
    const char* const end = window + size;
    const char* p = window + (state.next - base);
    const auto resume = [&](const char* at) { return state.next = _at(at, window, base); };
    while (const char* lt = ascii::find_pair(p, end, '<', 'a')) {
        if (end - lt < OPEN_LEN)
            return last ? resume(end) : resume(lt);
        p = lt + 1;
        if (std::memcmp(lt, OPEN, OPEN_LEN) != 0)
            continue;
        // The first "</a:t>" after the opening tag ends the run.
        const char* from = lt + OPEN_LEN;
        const char* close = from;
        while ((close = _find_char(close, end, '<'))) {
            if (end - close < CLOSE_LEN) {
                close = nullptr;
                break;
            }
            if (std::memcmp(close, CLOSE, CLOSE_LEN) == 0)
                break;
            ++close;
        }
        if (!close)
            return last ? resume(end) : resume(lt);
        _append_decoded(out, state.count, separator, from, close, true);
        ++state.count;
        p = close + CLOSE_LEN;
    }
    return last ? resume(end) : resume(_tail(p, end));
}

std::uint64_t scan_values(const char* window, std::size_t size, std::uint64_t base, bool last,
                          ScanState& state, QString& out, QLatin1String separator, int limit)
{
    const char* const end = window + size;
    const char* p = window + (state.next - base);
    const auto resume = [&](const char* at) { return state.next = _at(at, window, base); };
    while (state.count < limit) {
        const char* lt = ascii::find_pair(p, end, '<', 'v');
        if (!lt)
            return last ? resume(end) : resume(_tail(p, end));
        if (end - lt < 3)
            return last ? resume(end) : resume(lt);
        p = lt + 1;
        if (lt[2] != '>')
            continue;
        const char* from = lt + 3;
        const char* next = _find_char(from, end, '<');
        if (!next) {
            if (last)
                return resume(end);
            // Longer than any value can be: whatever closes it, it is left out.
            if (end - from > 4 * MAX_VALUE_CHARS)
                return resume(_tail(from, end));
            return resume(lt);
        }
        p = next; // no "<" lies between
        if (!last && end - next < 4)
            return resume(lt);
        // At least one and at most 40 characters; no character takes more
        // than four bytes, so a longer run of bytes needs no decoding to fail.
        const auto bytes = next - from;
        if (bytes == 0 || bytes > 4 * MAX_VALUE_CHARS || end - next < 4 || next[1] != '/' || next[2] != 'v' ||
            next[3] != '>')
            continue;
        const int mark = out.size();
        const int start = _append_decoded(out, state.count, separator, from, next, false);
        int chars = 0;
        const char16_t* piece = reinterpret_cast<const char16_t*>(out.constData()) + start;
        for (int i = 0; i < out.size() - start; ++i)
            chars += QChar::isLowSurrogate(piece[i]) && i > 0 && QChar::isHighSurrogate(piece[i - 1]) ? 0 : 1;
        if (chars > MAX_VALUE_CHARS) {
            out.truncate(mark);
            continue;
        }
        ++state.count;
        p = next + 4;
    }
    return resume(end); // enough values: the rest is not looked at
}

int append_text_elements(const char* xml, std::size_t size, QString& out, QLatin1String separator)
{
    ScanState state;
    scan_text_elements(xml, size, 0, true, state, out, separator);
    return state.count;
}

int append_values(const char* xml, std::size_t size, QString& out, QLatin1String separator, int limit)
{
    ScanState state;
    scan_values(xml, size, 0, true, state, out, separator, limit);
    return state.count;
}

} // namespace ostrel
