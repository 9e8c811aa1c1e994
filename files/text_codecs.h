#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace ostrel {

// Windows-1255 (Hebrew) as the code page defines it: nothing when the bytes
// hold any of its 23 unassigned values, so that the caller can fall back to
// another encoding instead of inventing characters.
std::optional<QString> decode_windows1255_strict(const char* data, std::size_t size);

// ISO-8859-1: every byte is the code point of the same value.
QString decode_latin1(const char* data, std::size_t size);

// The text of a file as the collector reads it: strict UTF-8 (a byte-order
// mark stays as the first character), else strict Windows-1255, else
// ISO-8859-1, which never fails.
QString decode_text_bytes(const QByteArray& bytes);

} // namespace ostrel
