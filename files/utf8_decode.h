#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace ostrel {

// UTF-8 with one U+FFFD per maximal invalid subpart (the Unicode and WHATWG
// practice; Qt's own decoder gives one per byte).
QString decode_utf8_lossy(const char* data, std::size_t size);

// Nothing when the bytes are not valid UTF-8.
std::optional<QString> decode_utf8_strict(const char* data, std::size_t size);

} // namespace ostrel
