#pragma once

// The few file-system calls the collector makes, behind one seam per OS. On
// POSIX, names are kept as the kernel's bytes until they are shown, so a name
// that is not valid in the file-name codec is still found, read and listed;
// QString is used only for display. The walk lists with opendir/readdir and
// d_type, which costs a fraction of what QDirIterator + QFileInfo do.

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <vector>

namespace ostrel::native_fs {

// A path or a single name in the OS's own form (bytes on POSIX, UTF-16 on
// Windows).
using Name = std::filesystem::path::string_type;

// What a path is, links followed. `other` covers FIFOs, sockets and devices,
// which the collector never opens; `unknown` means "not looked at yet".
enum class Kind
{
    unknown,
    missing,
    regular,
    directory,
    other
};

struct Entry
{
    Name name;
    Kind kind; // regular, other, missing (a dangling link), or unknown
};

// One folder's listing in the file system's order: `files` holds every entry
// that is not a folder (links followed), `dirs` the names of the real
// subfolders. Links to folders are in neither: they are never entered.
struct Listing
{
    std::vector<Entry> files;
    std::vector<Name> dirs;
};

Name from_qstring(const QString& path);
QString display(const Name& name);
Name join(const Name& dir, const Name& name);

// False when the folder cannot be listed (entirely or part-way).
bool list_dir(const Name& dir, Listing& out);

// The kind of a path with links followed; on success `size` holds its size.
Kind stat_kind(const Name& path, qint64& size, QString& error);

// Size in bytes and modification time in seconds since 1970 (UTC, with the
// fraction), links followed; false when the status cannot be read. One status
// query; the file is not opened.
struct FileStatus
{
    qint64 size = 0;
    double mtime = 0;
};
bool file_status(const Name& path, FileStatus& out);

struct ReadResult
{
    enum Status
    {
        ok,
        too_large,
        not_regular,
        failed
    };
    Status status = failed;
    QByteArray bytes;
    QString error; // the OS's text, for `failed`
};

// The whole file when it is a regular file of at most `max_bytes` bytes. The
// size is judged before any read; a file that cannot be opened but is too
// large still gives `too_large`, as a size query would. A FIFO or device seen
// by the listing or a status query is never opened; one swapped in after that
// is opened without blocking and refused. `hint` is what the listing already
// knows about the path.
ReadResult read_file(const Name& path, Kind hint, qint64 max_bytes);

// Up to `count` bytes from the start of a regular file; a file growing past
// any limit does not matter here.
ReadResult read_head(const Name& path, Kind hint, qint64 count);

// Opens a regular file and checks it without reading (status ok or an error);
// for a file whose content would not be used anyway.
ReadResult probe_file(const Name& path, Kind hint, qint64 max_bytes);

// A path text that Qt-based readers (the Office extractors) can open for
// `path`, for as long as this object lives. Where the file-name codec cannot
// represent the name, the file is opened here and its descriptor's path in
// /proc is handed out instead.
class OpenablePath final
{
public:
    explicit OpenablePath(const Name& path);
    ~OpenablePath();
    OpenablePath(const OpenablePath&) = delete;
    OpenablePath& operator=(const OpenablePath&) = delete;

    const QString& path() const { return qt_path; }

private:
    QString qt_path;
    int fd = -1;
};

} // namespace ostrel::native_fs
