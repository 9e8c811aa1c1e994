#pragma once

// Shared by the fuzz targets: a cursor over the fuzzer's bytes, a scratch
// folder for targets that must go through files, and a check that aborts
// with a message (libFuzzer and the replay driver both report an abort).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ostrel::fuzz {

[[noreturn]] inline void fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().left(2000).constData());
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::ostrel::fuzz::fail(#cond);                                                                     \
    } while (false)
#define FUZZ_CHECK_DETAIL(cond, detail)                                                                      \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::ostrel::fuzz::fail(#cond, detail);                                                             \
    } while (false)

class Input
{
public:
    Input(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}

    std::uint8_t byte()
    {
        if (pos >= size)
            return 0;
        return data[pos++];
    }
    // A number in [0, bound) taken from one byte (bound <= 256).
    unsigned pick(unsigned bound) { return bound ? byte() % bound : 0; }
    QByteArray rest()
    {
        QByteArray out(reinterpret_cast<const char*>(data + pos), static_cast<int>(size - pos));
        pos = size;
        return out;
    }
    // Up to length bytes; fewer at the end.
    QByteArray take(std::size_t length)
    {
        const std::size_t n = length < size - pos ? length : size - pos;
        QByteArray out(reinterpret_cast<const char*>(data + pos), static_cast<int>(n));
        pos += n;
        return out;
    }
    bool empty() const { return pos >= size; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

// One scratch folder for the whole run; targets overwrite their files in it.
inline const QString& scratch_dir()
{
    static QTemporaryDir dir;
    static const QString path = dir.isValid() ? dir.path() : QString();
    if (path.isEmpty())
        fail("no scratch folder");
    return path;
}

inline QString write_scratch(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(scratch_dir()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write a scratch file", path);
    return path;
}

} // namespace ostrel::fuzz
