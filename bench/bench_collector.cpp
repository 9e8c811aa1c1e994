// collect_paths over a generated tree of 50,000 small source files in nested
// folders, with node_modules and .git folders that must be pruned, against
// `find ... -exec cat {} +` on the same tree in the same run.
//
// The collector's limits stop a real collection early (after 200,000 characters
// every further text file is only opened and refused), so the whole-tree
// figure widens the budget: every file is then read, decoded and turned into
// a text block, which is the work `find` + `cat` does plus decoding.

#include "files/collector.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int TOP = 50;
constexpr int SUB = 10;
constexpr int FILES = 100; // per leaf folder: 50 x 10 x 100 = 50,000 files

QByteArray _source_text(int i)
{
    QByteArray text = "// file " + QByteArray::number(i) + "\n";
    while (text.size() < 300)
        text += "int value_" + QByteArray::number(i) + " = " + QByteArray::number(text.size()) + ";\n";
    return text;
}

void _write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

struct Tree
{
    QTemporaryDir dir;
    QString root;

    Tree()
    {
        if (!dir.isValid())
            std::abort();
        root = dir.filePath(QStringLiteral("project"));
        const char* exts[] = {".c", ".h", ".py", ".js", ".md"};
        int n = 0;
        for (int t = 0; t < TOP; ++t) {
            for (int s = 0; s < SUB; ++s) {
                const QString leaf = root + QStringLiteral("/mod%1/part%2").arg(t).arg(s);
                QDir().mkpath(leaf);
                for (int f = 0; f < FILES; ++f, ++n)
                    _write(leaf + QStringLiteral("/f%1").arg(f) + QLatin1String(exts[f % 5]),
                           _source_text(n));
            }
            // Pruned folders: never entered by either side.
            const QString nm = root + QStringLiteral("/mod%1/node_modules/pkg").arg(t);
            const QString git = root + QStringLiteral("/mod%1/.git/objects").arg(t);
            QDir().mkpath(nm);
            QDir().mkpath(git);
            for (int f = 0; f < 100; ++f) {
                _write(nm + QStringLiteral("/i%1.js").arg(f), _source_text(f));
                _write(git + QStringLiteral("/o%1").arg(f), _source_text(f));
            }
        }
    }
};

Tree& _tree()
{
    static Tree tree;
    return tree;
}

void BM_find_cat(benchmark::State& state)
{
    const QByteArray command = "find '" + QFile::encodeName(_tree().root) +
                               "' -type f -not -path '*/node_modules/*' -not -path '*/.git/*'"
                               " -exec cat {} + > /dev/null";
    for (auto _ : state) {
        if (std::system(command.constData()) != 0)
            state.SkipWithError("find failed");
    }
}

// The floor: the same pruned walk and whole-file reads in plain POSIX calls,
// with nothing decoded or kept.
std::size_t _read_all(const std::string& dir, std::vector<char>& buffer)
{
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return 0;
    std::size_t files = 0;
    std::vector<std::string> subdirs;
    while (const dirent* entry = ::readdir(handle)) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue; // ".", ".." and dot-folders (no dot-files in this tree)
        const std::string full = dir + '/' + name;
        if (entry->d_type == DT_DIR) {
            if (std::strcmp(name, "node_modules") != 0)
                subdirs.push_back(full);
            continue;
        }
        const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
        ++files;
    }
    ::closedir(handle);
    for (const std::string& sub : subdirs)
        files += _read_all(sub, buffer);
    return files;
}

void BM_posix_read_floor(benchmark::State& state)
{
    const std::string root = QFile::encodeName(_tree().root).toStdString();
    std::vector<char> buffer(1 << 16);
    std::size_t files = 0;
    for (auto _ : state) {
        files = _read_all(root, buffer);
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = double(files);
}

void BM_collect_whole_tree(benchmark::State& state)
{
    ostrel::CollectLimits limits;
    limits.max_total_text_chars = qint64(1) << 40;
    std::size_t blocks = 0;
    for (auto _ : state) {
        const ostrel::CollectResult result = ostrel::collect_paths({_tree().root}, limits);
        blocks = std::size_t(result.text_blocks.size());
        benchmark::DoNotOptimize(blocks);
    }
    if (blocks != std::size_t(TOP * SUB * FILES))
        state.SkipWithError("not every file was taken");
    state.counters["files"] = double(blocks);
}

void BM_collect_with_limits(benchmark::State& state)
{
    std::size_t entries = 0;
    for (auto _ : state) {
        const ostrel::CollectResult result = ostrel::collect_paths({_tree().root});
        entries = std::size_t(result.text_blocks.size() + result.skipped.size());
        benchmark::DoNotOptimize(entries);
    }
    if (entries != std::size_t(TOP * SUB * FILES))
        state.SkipWithError("not every file was handled");
    state.counters["files"] = double(entries);
}

} // namespace

BENCHMARK(BM_find_cat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_posix_read_floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_collect_whole_tree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_collect_with_limits)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
