// The collector's fixture on Windows: names are UTF-16 there, so the byte
// helpers take UTF-8, and the reference walk lists folders in the order the
// file system gives them, as the collector sees them.
#include "tests/files/collector_fixture.h"

#include "files/collector.h"
#include "files/tree_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <filesystem>

namespace ostrel::test {

namespace fs = std::filesystem;

void write_file(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void write_bytes(const std::string& path, const QByteArray& bytes)
{
    write_file(QString::fromStdString(path), bytes);
}

namespace {

void _walk(const fs::path& dir, const QString& rel, QStringList& out)
{
    std::error_code ec;
    std::vector<fs::path> subdirs;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QString::fromStdWString(it->path().filename().wstring());
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) {
            out << rel + name;
            continue;
        }
        if (!it->is_symlink(kind_ec) && !is_pruned_dir(name))
            subdirs.push_back(it->path());
    }
    for (const fs::path& sub : subdirs)
        _walk(sub, rel + QString::fromStdWString(sub.filename().wstring()) + QLatin1Char('/'), out);
}

} // namespace

QStringList reference_walk(const QString& folder)
{
    QStringList out;
    _walk(fs::path(folder.toStdWString()), QString(), out);
    return out;
}

bool running_as_root()
{
    return false;
}

void remove_tree(const QString& path)
{
    std::error_code ec;
    fs::remove_all(fs::path(path.toStdWString()), ec);
}

std::optional<QStringList> run_unprivileged(const std::function<QStringList()>& job, const QString&)
{
    return job();
}

} // namespace ostrel::test
