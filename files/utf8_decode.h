#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace ostrel {

// UTF-8 with one U+FFFD per maximal invalid subpart (the Unicode and WHATWG
// practice; Qt's own decoder gives one per byte).
QString decode_utf8_lossy(const char* data, std::size_t size);

// The same decoding into a caller's buffer, which must have room for size
// units (no input byte yields more than one); returns the units written.
// Pieces cut just before or after an ASCII byte decode, one after another,
// exactly as their concatenation would.
std::size_t decode_utf8_lossy_into(const char* data, std::size_t size, char16_t* out);

// Nothing when the bytes are not valid UTF-8.
std::optional<QString> decode_utf8_strict(const char* data, std::size_t size);

} // namespace ostrel
