// The parts of the collector's fixture that speak POSIX: byte names, the
// readdir order, running a job as another user.
#include "tests/files/collector_fixture.h"

#include "files/collector.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace ostrel::test {

void write_bytes(const std::string& path, const QByteArray& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Opening by the raw bytes keeps a name that is no valid UTF-8 as it is, and O_TRUNC makes a
    // second write to a path replace the first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.c_str());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

void write_file(const QString& path, const QByteArray& bytes)
{
    write_bytes(QFile::encodeName(path).toStdString(), bytes);
}

namespace {

bool _skipped(const std::string& name)
{
    // A dot-name is skipped whatever the list holds; other names must equal an entry exactly,
    // letter case included.
    if (!name.empty() && name[0] == '.')
        return true;
    for (const char* skip : SKIP_DIRS) {
        if (name == skip)
            return true;
    }
    return false;
}

// Lists the files of a folder while reading it and only remembers its subfolders, so a folder's
// own files come before anything below it. Entries read as a.txt, sub, c.txt, with b.txt inside
// sub, give a.txt, c.txt, sub/b.txt. A folder that cannot be opened adds nothing.
void _walk(const std::string& dir, const QString& rel, QStringList& out)
{
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return;
    std::vector<std::string> subdirs;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = dir + "/" + name;
        struct stat st;
        // stat follows links, so a link to a folder counts as a folder here. A dangling link makes
        // stat fail and is listed as a file.
        const bool is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const QString shown = rel + QFile::decodeName(QByteArray::fromStdString(name));
        if (!is_dir) {
            out << shown;
            continue;
        }
        struct stat lst;
        ::lstat(full.c_str(), &lst);
        // A linked folder is neither listed nor entered, which also keeps a link to a parent
        // folder from sending the walk round in circles.
        if (!S_ISLNK(lst.st_mode) && !_skipped(name))
            subdirs.push_back(name);
    }
    ::closedir(handle);
    for (const std::string& name : subdirs)
        _walk(dir + "/" + name, rel + QFile::decodeName(QByteArray::fromStdString(name)) + QLatin1Char('/'),
              out);
}

} // namespace

QStringList reference_walk(const QString& folder)
{
    QStringList out;
    _walk(QFile::encodeName(folder).toStdString(), QString(), out);
    return out;
}

bool running_as_root()
{
    return ::geteuid() == 0;
}

void remove_tree(const QString& path)
{
    std::error_code ec;
    // The overload with an error code does not throw on a file system error; a failed removal is
    // ignored.
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), ec);
}

std::optional<QStringList> run_unprivileged(const std::function<QStringList()>& job, const QString& reachable)
{
    const QByteArray probe = QFile::encodeName(reachable);
    if (!running_as_root())
        return job();
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(fds[0]);
        constexpr uid_t NOBODY = 65534;
        // The groups have to go before the user id: once setuid has given up root, the process may
        // no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(2);
        // access judges by the real user id, which setuid called as root changes too, so the
        // answer holds for the job that follows.
        if (::access(probe.constData(), R_OK | X_OK) != 0)
            ::_exit(4);
        // The list travels as one text joined by newlines, so no item may contain a newline
        // itself.
        const QByteArray out = job().join(QLatin1Char('\n')).toUtf8();
        const bool ok = ::write(fds[1], out.constData(), size_t(out.size())) == ssize_t(out.size());
        ::_exit(ok ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    // The pipe is emptied before waitpid, because a child blocked on a full pipe would never exit.
    // read returns 0 only when every write end is closed, hence the parent closes its own copy
    // first.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, int(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // Splitting an empty text would give a list of one empty item, so an empty result is handled
    // apart.
    return out.isEmpty() ? QStringList() : QString::fromUtf8(out).split(QLatin1Char('\n'));
}

} // namespace ostrel::test
