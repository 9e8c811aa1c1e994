/*
 * Turns UTF-8 into UTF-16 in one loop that hands runs of ASCII to ascii::widen_run and each other
 * sequence to utf8::decode_sequence. The Strict flag decides whether the first invalid sequence
 * ends the work or becomes U+FFFD, and the public functions differ only in that flag and in who
 * owns the buffer.
 */
#include "files/utf8_decode.h"

#include "files/office/ascii_run.h"

#include <cstdint>
#include <cstring>

namespace ostrel {

namespace {

// Decodes into out (room for size units); returns the units written, or -1
// when Strict and the bytes are not valid UTF-8.
template <bool Strict> long long _decode(const unsigned char* s, std::size_t size, char16_t* out)
{
    const unsigned char* const end = s + size;
    char16_t* o = out;
    bool invalid = false;
    while (s < end) {
        if (*s < 0x80) {
            const std::size_t n = ascii::widen_run<false>(s, end, o);
            s += n;
            o += n;
            continue;
        }
        s = utf8::decode_sequence(s, end, o, invalid);
        if (Strict && invalid)
            return -1;
    }
    return o - out;
}

template <bool Strict> std::optional<QString> _run(const char* data, std::size_t size)
{
    QString out;
    if (size == 0)
        return out;
    // One unit per byte is always enough, since even a four-byte sequence gives only two; the
    // surplus is cut off after decoding.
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
    // Without Strict the loop never returns -1, so the optional always holds a text.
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
