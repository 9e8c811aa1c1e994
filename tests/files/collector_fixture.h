#pragma once

// Small helpers for building real file trees for the collector's tests.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <optional>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

// Writes `bytes` to `path` (a byte path, so names need not be valid UTF-8),
// making the parent folders first.
void write_bytes(const std::string& path, const QByteArray& bytes);
void write_file(const QString& path, const QByteArray& bytes);

// A file of exactly `size` bytes, mostly a hole, so size limits can be tried
// at their boundary without writing megabytes.
void write_sized(const QString& path, qint64 size, const QByteArray& head = QByteArray());

// A zip archive holding the given members (stored uncompressed).
void write_zip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& members);

// A minimal Word document whose body paragraphs are `paragraphs`.
void write_docx(const QString& path, const QStringList& paragraphs);

// The files below `folder` as the collector must visit them: the files of a
// folder in readdir order, then each subfolder (not in the skip list, not a
// dot-name, not a link) completely; names relative to the folder.
QStringList reference_walk(const QString& folder);

bool running_as_root();

// Removes a tree by its byte names (QDir cannot remove names the file-name
// codec does not represent).
void remove_tree(const QString& path);

// Runs `job` as it is, or, when the tests run as root (where permission bits
// stop nothing), in a child process with the rights of the unprivileged user
// "nobody". Nothing when the child could not run, or could not reach
// `reachable` (a temporary folder below a private one).
std::optional<QStringList> run_unprivileged(const std::function<QStringList()>& job,
                                            const QString& reachable);

// The current data row's name.
inline QString tag()
{
    return QString::fromUtf8(QTest::currentDataTag());
}

// Lists of literal texts, since texts do not convert from char* here.
inline QStringList sl(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}
inline QSet<QString> set_of(std::initializer_list<const char*> items)
{
    QSet<QString> out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace ostrel::test
