// The seam on systems without POSIX directory calls (Windows): std::filesystem
// for listing and status, QFile for reading. Windows has no FIFOs or device
// nodes in folders a user drops, so the type checks are the plain ones.
#include "files/native_fs.h"

#include <QFile>

#include <chrono>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel::native_fs {

namespace fs = std::filesystem;

namespace {

// exists() is false both for a path not found and for a status that could not be determined, so
// both become missing. list_dir relies on this instead of looking at the error code of each entry.
Kind _kind_of(const fs::file_status& status)
{
    if (fs::is_regular_file(status))
        return Kind::regular;
    if (fs::is_directory(status))
        return Kind::directory;
    if (!fs::exists(status))
        return Kind::missing;
    return Kind::other;
}

// Windows names are UTF-16 and convert both ways without loss; elsewhere the
// bytes go through the file-name codec, as in the POSIX seam.
QString _qt_path(const Name& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path);
#else
    return QFile::decodeName(QByteArray(path.data(), int(path.size())));
#endif
}

// The caller owns file, which is open only when the status is ok; its destructor closes it.
ReadResult _open_checked(const Name& path, Kind hint, qint64 max_bytes, QFile& file)
{
    ReadResult result;
    if (hint == Kind::other || hint == Kind::directory) {
        result.status = ReadResult::not_regular;
        return result;
    }
    // The overloads taking an error_code report failures through it instead of throwing.
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    if (ec) {
        result.error = QString::fromStdString(ec.message());
        return result;
    }
    if (!fs::is_regular_file(status)) {
        result.status = ReadResult::not_regular;
        return result;
    }
    const auto size = static_cast<qint64>(fs::file_size(fs::path(path), ec));
    // A failed size query does not stop the open; read_file still counts the bytes it gets.
    if (!ec && max_bytes >= 0 && size > max_bytes) {
        result.status = ReadResult::too_large;
        return result;
    }
    file.setFileName(_qt_path(path));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    result.status = ReadResult::ok;
    return result;
}

} // namespace

Name from_qstring(const QString& path)
{
#ifdef _WIN32
    return path.toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString display(const Name& name)
{
    return _qt_path(name);
}

Name join(const Name& dir, const Name& name)
{
    // The path operator adds a separator only where one is needed; an absolute name replaces dir
    // altogether.
    return (fs::path(dir) / fs::path(name)).native();
}

// The iterator leaves out "." and ".." by itself. On false, out may already hold entries read
// before the failure.
bool list_dir(const Name& dir, Listing& out)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const fs::directory_entry& entry = *it;
        Name name = entry.path().filename().native();
        // Kept apart from ec, so trouble with one entry affects how that entry is classed and does
        // not end the listing.
        std::error_code sec;
        const bool is_link = entry.is_symlink(sec);
        // status() follows links while is_symlink() looks at the entry itself, so a dangling link
        // comes out as missing and a link to a folder can be dropped below.
        const Kind kind = _kind_of(entry.status(sec));
        if (kind == Kind::directory) {
            if (!is_link)
                out.dirs.push_back(std::move(name));
            continue;
        }
        out.files.push_back({std::move(name), kind});
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops without
    // another round and the error is seen here.
    return !ec;
}

Kind stat_kind(const Name& path, qint64& size, QString& error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    if (ec) {
        error = QString::fromStdString(ec.message());
        return Kind::missing;
    }
    const Kind kind = _kind_of(status);
    // For kinds other than regular, size keeps the value the caller gave it.
    if (kind == Kind::regular)
        size = static_cast<qint64>(fs::file_size(fs::path(path), ec));
    return kind;
}

#ifdef _WIN32
// FILETIME counts 100 ns steps from 1601; a link is followed by opening it
// for no access at all, which reads metadata only, as the C library's stat
// does.
bool file_status(const Name& path, FileStatus& out)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    FILETIME written = data.ftLastWriteTime;
    ULARGE_INTEGER size;
    size.LowPart = data.nFileSizeLow;
    size.HighPart = data.nFileSizeHigh;
    // The attributes read above belong to the link itself, so time and size are fetched again from
    // its target.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Sharing all access lets this work while others have the file open for writing or
        // deletion, and the backup flag is what allows a folder to be opened.
        const HANDLE file =
            CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info;
        const bool ok = GetFileInformationByHandle(file, &info);
        // Closed before the result is looked at, so the handle is released on both outcomes.
        CloseHandle(file);
        if (!ok)
            return false;
        written = info.ftLastWriteTime;
        size.LowPart = info.nFileSizeLow;
        size.HighPart = info.nFileSizeHigh;
    }
    ULARGE_INTEGER ticks;
    ticks.LowPart = written.dwLowDateTime;
    ticks.HighPart = written.dwHighDateTime;
    out.size = static_cast<qint64>(size.QuadPart);
    // Subtracts the steps between 1601 and 1970, then turns 100 ns steps into seconds:
    // 116444736015000000 gives 15000000 / 1e7 = 1.5.
    out.mtime = (double(ticks.QuadPart) - 116444736000000000.0) / 1e7;
    return true;
}
#else
bool file_status(const Name& path, FileStatus& out)
{
    std::error_code ec;
    const fs::path p(path);
    const auto size = fs::file_size(p, ec);
    if (ec)
        return false;
    // The file clock may count from another epoch, so only its distance from its own now() is
    // used: a file written 10 s ago becomes the system time less 10 s.
    const fs::file_time_type written = fs::last_write_time(p, ec);
    if (ec)
        return false;
    // No clock conversion before C++20: both clocks are read once, side by side.
    const auto system =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               written - fs::file_time_type::clock::now());
    out.size = static_cast<qint64>(size);
    out.mtime = std::chrono::duration<double>(system.time_since_epoch()).count();
    return true;
}
#endif

ReadResult read_file(const Name& path, Kind hint, qint64 max_bytes)
{
    QFile file;
    ReadResult result = _open_checked(path, hint, max_bytes, file);
    if (result.status != ReadResult::ok)
        return result;
    // One byte more than allowed is requested, so a file that grew after the check is noticed:
    // with a limit of 100, 101 bytes coming back means too_large.
    result.bytes = file.read(max_bytes + 1);
    // read() returns an empty array for an error as well as for an empty file, so error() has to
    // decide. The status is still ok from the open and must be replaced.
    if (file.error() != QFileDevice::NoError) {
        result.status = ReadResult::failed;
        result.error = file.errorString();
        result.bytes.clear();
    } else if (result.bytes.size() > max_bytes) {
        result.status = ReadResult::too_large;
        result.bytes.clear();
    }
    return result;
}

ReadResult read_head(const Name& path, Kind hint, qint64 count)
{
    QFile file;
    // -1 turns the size check off; a file shorter than count just gives fewer bytes.
    ReadResult result = _open_checked(path, hint, -1, file);
    if (result.status != ReadResult::ok)
        return result;
    result.bytes = file.read(count);
    if (file.error() != QFileDevice::NoError) {
        result.status = ReadResult::failed;
        result.error = file.errorString();
        // Bytes that came before the error are dropped, so a failed result carries no partial
        // data.
        result.bytes.clear();
    }
    return result;
}

// The file is opened to show that it can be, and closed when the local QFile goes away.
ReadResult probe_file(const Name& path, Kind hint, qint64 max_bytes)
{
    QFile file;
    return _open_checked(path, hint, max_bytes, file);
}

// The converted path is used as it is and nothing is opened, so the destructor has nothing to
// release.
OpenablePath::OpenablePath(const Name& path) : qt_path(_qt_path(path))
{}

OpenablePath::~OpenablePath() = default;

} // namespace ostrel::native_fs
