// Runs a fuzz target's entry point over files, without libFuzzer: the seed
// corpus and the hand-made regression inputs become an ordinary test in the
// normal build. Arguments are files or folders (walked, in name order); a
// missing folder is reported and passed over, as the shared corpus may be
// absent in a user's own clone.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

int _run(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    int errors = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(arg);
        if (!info.exists()) {
            std::printf("skipped (not present): %s\n", qPrintable(arg));
            continue;
        }
        if (info.isFile()) {
            errors += _run(arg);
            ++inputs;
            continue;
        }
        QStringList files;
        QDirIterator it(arg, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString& f : files) {
            errors += _run(f);
            ++inputs;
        }
    }
    std::printf("%d inputs replayed\n", inputs);
    return errors ? 1 : 0;
}
