#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace ostrel {

// Writes that must not lose what a file held before. Every write is checked:
// a full disk often takes part of a write before it refuses the rest.

// Replaces the file at path with bytes through a temporary file beside it,
// synced to the disk before it takes the old one's place. Empty on success;
// otherwise the system's reason, and the old file as it was.
QString replace_file(const QString& path, const QByteArray& bytes);

// Appends bytes (Text in extra_mode: the platform's line ends). On failure
// the file is cut back to the length it had, so no half entry stays.
bool append_to_file(const QString& path, const QByteArray& bytes, QIODevice::OpenMode extra_mode = {});

// Writes a file that must not exist yet; on failure nothing of it stays.
bool write_new_file(const QString& path, const QByteArray& bytes);

// Removes temporary files that an interrupted replace_file() left beside
// path ("name.XXXXXX").
void remove_replace_leftovers(const QString& path);

} // namespace ostrel
