#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

struct zip;
struct zip_file;

namespace ostrel {

// How much one archive may inflate: a part larger than part bytes, declared
// or found while inflating, is refused before (or as soon as) it passes the
// bound, and the total bounds everything inflated from one archive, against
// archives whose entries share one compressed stream. The extractors stream
// every part, so a part costs its inflation time, not its size in memory:
// one part may use the whole total (a real 1.3 MB workbook holds a 283 MB
// sheet), while no file within the collector's 10 MB limit that inflates
// past 1 GB in all is read.
// A part that inflates to more than `ratio` times its compressed size is a
// bomb by its ratio once it passes `ratio_floor` (real XML, repetitive as it
// is, stays far below: that workbook's sheet inflates 220 times; a stream of
// one repeated byte, 1,000 times).
struct ZipBounds
{
    std::uint64_t part = 1024ull << 20;
    std::uint64_t total = 1024ull << 20;
    std::uint64_t ratio = 500;
    std::uint64_t ratio_floor = 64ull << 20;
};

// Read-only view of a zip archive for the Office extractors, with the bounds
// that keep a crafted archive from exhausting memory.
class ZipReader final
{
public:
    // Archives are read into memory whole; larger files are refused.
    static constexpr std::int64_t MAX_FILE_BYTES = 512ll << 20;

    // Nothing when the file is not a regular file or no readable zip archive.
    static std::unique_ptr<ZipReader> open(const QString& path, ZipBounds bounds = {});
    ~ZipReader();
    Q_DISABLE_COPY(ZipReader)

    // Member names in archive order, duplicates included.
    const QStringList& names() const { return member_names; }
    bool contains(const QString& name) const { return last_index.contains(name); }
    // The whole uncompressed part. For a name that occurs more than once the
    // last entry is read. Nothing when it is missing, encrypted, corrupt,
    // over a bound, or its data disagree with its declared size.
    std::optional<QByteArray> read(const QString& name);

    // The same part read piece by piece, for parts too large to hold twice.
    class Part final
    {
    public:
        ~Part();
        Q_DISABLE_COPY(Part)
        std::uint64_t declared_size() const { return declared; }
        // Up to capacity bytes: the count, 0 at the end of an intact part, or
        // -1 when it is corrupt, disagrees with its size or passes a bound
        // (and from then on).
        std::int64_t read(char* buffer, std::size_t capacity);

    private:
        friend class ZipReader;
        Part(ZipReader& owner, zip_file* file, std::uint64_t declared);
        ZipReader& owner;
        zip_file* file;
        std::uint64_t declared;
        std::uint64_t got = 0;
        bool failed = false;
    };
    // Nothing under the same conditions as read(), as far as they are known
    // before inflating.
    std::unique_ptr<Part> open_part(const QString& name);

    // Bytes inflated so far, all parts together.
    std::uint64_t inflated_bytes() const { return inflated_total; }

private:
    ZipReader() = default;

    QByteArray bytes;
    zip* archive = nullptr;
    QStringList member_names;
    QHash<QString, std::uint64_t> last_index;
    ZipBounds bounds;
    std::uint64_t inflated_total = 0;
};

} // namespace ostrel
