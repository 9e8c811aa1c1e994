/*
 * Lists folders, reads status and opens files through POSIX calls, with names kept as raw bytes
 * rather than QString. read_file, read_head and probe_file go through _open_checked, which settles
 * type and size; the two readers then pass its descriptor and size to _read_fd. An Fd in each of
 * these callers owns the descriptor, so it is closed on whichever return is taken. OpenablePath
 * covers the case where a name has to be handed over as a QString but would not survive the
 * conversion.
 */
#include "files/native_fs.h"
#include <algorithm>

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::native_fs {

namespace {

Kind _kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::regular;
    if (S_ISDIR(mode))
        return Kind::directory;
    return Kind::other;
}

struct Fd final
{
    // 0 is a valid descriptor, so -1 stands for "nothing open".
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens `path` for reading if it is a regular file within `max_bytes`
// (negative: any size). O_NONBLOCK keeps a FIFO swapped in after the check
// from blocking the open; the fstat afterwards refuses it.
ReadResult _open_checked(const Name& path, Kind hint, qint64 max_bytes, Fd& file, qint64& size)
{
    ReadResult result;
    if (hint == Kind::other || hint == Kind::directory) {
        result.status = ReadResult::not_regular;
        return result;
    }
    // A regular hint skips this lookup and goes straight to open; the fstat below still checks the
    // type, so a stale hint does no harm.
    if (hint != Kind::regular) {
        // Links and unknown entries are looked at before anything is opened.
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            result.error = qt_error_string(errno);
            return result;
        }
        if (!S_ISREG(st.st_mode)) {
            result.status = ReadResult::not_regular;
            return result;
        }
    }
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        // The stat below may overwrite errno, so the reason for the failed open is kept first.
        const int open_errno = errno;
        struct stat st;
        // stat needs no read permission on the file itself, so an unreadable file over the limit
        // is still reported as too_large rather than as an open error.
        if (max_bytes >= 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size > max_bytes) {
            result.status = ReadResult::too_large;
            return result;
        }
        result.error = qt_error_string(open_errno);
        return result;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        result.error = qt_error_string(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = ReadResult::not_regular;
        return result;
    }
    if (max_bytes >= 0 && st.st_size > max_bytes) {
        result.status = ReadResult::too_large;
        return result;
    }
    // Taken from the open descriptor, so it describes the very file that will be read, even if the
    // path now names another.
    size = st.st_size;
    result.status = ReadResult::ok;
    return result;
}

// Reads until end of file or until more than `limit` bytes have arrived, so a
// file that grows after its size was checked cannot exhaust memory.
ReadResult _read_fd(int fd, qint64 expected, qint64 limit, bool refuse_over_limit)
{
    ReadResult result;
    QByteArray bytes;
    // The one byte beyond the limit is what reveals an oversized file; without refuse_over_limit
    // the read simply stops at the limit.
    const qint64 want = refuse_over_limit ? limit + 1 : limit;
    // The spare byte lets end of file show without growing the buffer: with 40 expected and a
    // limit of 100, 41 bytes are reserved, 40 arrive, and the next read returns 0.
    bytes.resize(static_cast<int>(std::min(expected + 1, want)));
    qint64 filled = 0;
    while (filled < want) {
        // Reached only when the file outgrew its expected size. A full 41-byte buffer would grow
        // to 4178, but is capped at want, 101 for a limit of 100.
        if (filled == bytes.size())
            bytes.resize(static_cast<int>(std::min<qint64>(want, filled * 2 + 4096)));
        const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = qt_error_string(errno);
            return result;
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (refuse_over_limit && filled > limit) {
        result.status = ReadResult::too_large;
        return result;
    }
    bytes.resize(static_cast<int>(filled));
    result.bytes = std::move(bytes);
    result.status = ReadResult::ok;
    return result;
}

} // namespace

Name from_qstring(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    return Name(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString display(const Name& name)
{
    // fromRawData borrows the bytes of name without copying; they need to last only for the
    // decoding.
    return QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<int>(name.size())));
}

Name join(const Name& dir, const Name& name)
{
    Name out;
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    // "/" and "a" give "/a", not "//a"; an empty dir also gets the slash.
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// Links to folders are left out, and entries that cannot be examined are kept as missing. On
// false, out may already hold the entries read before the failure.
bool list_dir(const Name& dir, Listing& out)
{
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return false;
    const int dfd = ::dirfd(handle);
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells them apart. It
        // is cleared each round because an fstatat below may have left a value in it.
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        switch (entry->d_type) {
        case DT_DIR:
            out.dirs.emplace_back(name);
            continue;
        case DT_REG:
            out.files.push_back({Name(name), Kind::regular});
            continue;
        case DT_LNK:
        case DT_UNKNOWN:
            break;
        default: // FIFO, socket, device: listed as files, never opened
            out.files.push_back({Name(name), Kind::other});
            continue;
        }
        struct stat st;
        bool is_link = entry->d_type == DT_LNK;
        // Some file systems give no type in the entry, so the entry itself is examined first,
        // without following a link.
        if (entry->d_type == DT_UNKNOWN) {
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                out.files.push_back({Name(name), Kind::missing});
                continue;
            }
            is_link = S_ISLNK(st.st_mode);
        }
        // Follows the link, so st describes its target; for an unknown entry that is no link, st
        // is already filled in.
        if (is_link && ::fstatat(dfd, name, &st, 0) != 0) {
            out.files.push_back({Name(name), Kind::missing}); // dangling or looping link
            continue;
        }
        const Kind kind = _kind_of(st.st_mode);
        if (kind == Kind::directory) {
            // A link to a parent folder could lead a recursive walk round in circles.
            if (!is_link)
                out.dirs.emplace_back(name);
            continue;
        }
        out.files.push_back({Name(name), kind});
    }
    ::closedir(handle);
    return complete;
}

// Follows links. size is written only on success and error only on failure.
Kind stat_kind(const Name& path, qint64& size, QString& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = qt_error_string(errno);
        return Kind::missing;
    }
    size = st.st_size;
    return _kind_of(st.st_mode);
}

bool file_status(const Name& path, FileStatus& out)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out.size = st.st_size;
    // Seconds since 1970 with the fraction kept: 5 s and 500000000 ns give 5.5.
    out.mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    return true;
}

ReadResult read_file(const Name& path, Kind hint, qint64 max_bytes)
{
    Fd file;
    qint64 size = 0;
    ReadResult result = _open_checked(path, hint, max_bytes, file, size);
    if (result.status != ReadResult::ok)
        return result;
    return _read_fd(file.fd, size, max_bytes, true);
}

ReadResult read_head(const Name& path, Kind hint, qint64 count)
{
    Fd file;
    qint64 size = 0;
    // -1 turns the size check off, since a large file is fine when only its beginning is wanted.
    ReadResult result = _open_checked(path, hint, -1, file, size);
    if (result.status != ReadResult::ok)
        return result;
    return _read_fd(file.fd, std::min(size, count), count, false);
}

// Really opens the file, so a permission error shows up as it would in read_file; the descriptor
// is closed again on return.
ReadResult probe_file(const Name& path, Kind hint, qint64 max_bytes)
{
    Fd file;
    qint64 size = 0;
    return _open_checked(path, hint, max_bytes, file, size);
}

OpenablePath::OpenablePath(const Name& path)
{
    qt_path = display(path);
    // The round trip shows whether Qt would reach the same bytes; if so, no descriptor is needed.
    if (from_qstring(qt_path) == path)
        return;
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Descriptor 7 becomes "/proc/self/fd/7", a path that works only while this object lives, as
    // the destructor closes it. If the open fails, qt_path stays the display form.
    if (fd >= 0)
        qt_path = QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

OpenablePath::~OpenablePath()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace ostrel::native_fs
