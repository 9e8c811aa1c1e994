#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace ostrel {

// UTF-8 with one U+FFFD per maximal invalid subpart (the Unicode and WHATWG
// practice; Qt's own decoder gives one per byte). The text must fit a QString.
QString decode_utf8_lossy(const char* data, std::size_t size);

// The same decoding into a caller's buffer, which must have room for size
// units (no input byte yields more than one); returns the units written.
// Pieces cut just before or after an ASCII byte decode, one after another,
// exactly as their concatenation would.
std::size_t decode_utf8_lossy_into(const char* data, std::size_t size, char16_t* out);

// Nothing when the bytes are not valid UTF-8.
std::optional<QString> decode_utf8_strict(const char* data, std::size_t size);

namespace utf8 {

// Decodes the sequence that starts with the non-ASCII byte at s (s < end)
// into out and returns the first byte after it. An invalid sequence ends at
// the first byte that cannot continue it, which then starts afresh, and gives
// one U+FFFD; invalid is set then.
inline const unsigned char* decode_sequence(const unsigned char* s, const unsigned char* end, char16_t*& out,
                                            bool& invalid)
{
    const unsigned char b = *s;
    // Two-byte characters (Hebrew, Arabic, accented Latin) first.
    if (b >= 0xC2 && b <= 0xDF && end - s >= 2 && (s[1] & 0xC0) == 0x80) {
        *out++ = static_cast<char16_t>(((b & 0x1F) << 6) | (s[1] & 0x3F));
        return s + 2;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F; // nothing past U+10FFFF
    } else {
        invalid = true;
        *out++ = 0xFFFD;
        return s + 1;
    }
    const unsigned char* p = s + 1;
    for (int got = 0; got < need; ++got, ++p) {
        if (p == end || *p < lo || *p > hi) {
            invalid = true;
            *out++ = 0xFFFD;
            return p;
        }
        cp = (cp << 6) | (*p & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (cp >= 0x10000) {
        *out++ = static_cast<char16_t>(0xD7C0 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(cp);
    }
    return p;
}

} // namespace utf8

} // namespace ostrel
