#include "files/utf8_decode.h"

#include <cstdint>
#include <cstring>

namespace ostrel {

namespace {

inline bool _in(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

// Decodes into out (room for size units: no byte yields more than one unit
// except a four-byte sequence, which yields two for its four bytes). Returns
// the number of units written, or -1 when Strict and an invalid byte is seen.
// An invalid sequence ends at the first byte that cannot continue it, and that
// byte then starts afresh: one U+FFFD per maximal invalid subpart.
template <bool Strict> long long _decode(const unsigned char* s, std::size_t size, char16_t* out)
{
    char16_t* o = out;
    std::size_t i = 0;
    while (i < size) {
        // ASCII runs are the common case in XML: eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                o[k] = s[i + k];
            o += 8;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        int need;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;
        if (_in(b, 0xC2, 0xDF)) {
            need = 1;
            cp = b & 0x1F;
        } else if (_in(b, 0xE0, 0xEF)) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (_in(b, 0xF0, 0xF4)) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            if (Strict)
                return -1;
            *o++ = 0xFFFD;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < size && _in(s[j], lo, hi)) {
            cp = (cp << 6) | (s[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        if (got < need) {
            if (Strict)
                return -1;
            *o++ = 0xFFFD;
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            *o++ = static_cast<char16_t>(0xD7C0 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        i = j;
    }
    return o - out;
}

template <bool Strict> std::optional<QString> _run(const char* data, std::size_t size)
{
    QString out;
    if (size == 0)
        return out;
    out.resize(static_cast<int>(size));
    const long long n = _decode<Strict>(reinterpret_cast<const unsigned char*>(data), size,
                                        reinterpret_cast<char16_t*>(out.data()));
    if (n < 0)
        return std::nullopt;
    out.truncate(static_cast<int>(n));
    return out;
}

} // namespace

QString decode_utf8_lossy(const char* data, std::size_t size)
{
    return *_run<false>(data, size);
}

std::size_t decode_utf8_lossy_into(const char* data, std::size_t size, char16_t* out)
{
    return static_cast<std::size_t>(_decode<false>(reinterpret_cast<const unsigned char*>(data), size, out));
}

std::optional<QString> decode_utf8_strict(const char* data, std::size_t size)
{
    return _run<true>(data, size);
}

} // namespace ostrel
