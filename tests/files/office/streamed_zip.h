/*
 * Writes zip archives by hand on top of zlib. write_streamed_zip calls a part's `next` until it
 * returns false, and takes each piece through the checksum, the size count and deflate before it
 * asks for another. counted_part and repeated_part make such callbacks, with at most 4096 items a
 * call. The compressed entries and the directory that points to them grow side by side and reach
 * the disk in one write at the end.
 */
#pragma once

// Office files whose parts inflate to hundreds of megabytes, made at test
// time: each part's XML is produced piece by piece and deflated as it comes,
// so the test holds only the compressed bytes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <zlib.h>

namespace ostrel::test {

struct StreamedPart
{
    QString name;
    // Appends the next piece to `out`; false once the part is complete.
    std::function<bool(QByteArray& out)> next;
};

namespace detail {

// Zip stores its numbers low byte first: 0x0800 becomes the bytes 00 08. Bits above the lowest 16
// are dropped.
inline void put16(QByteArray& b, unsigned v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

} // namespace detail

inline bool write_streamed_zip(const QString& path, const std::vector<StreamedPart>& parts)
{
    using namespace detail;
    QByteArray archive;
    QByteArray directory;
    for (const StreamedPart& part : parts) {
        z_stream z{};
        // Negative window bits make a raw deflate stream, without zlib's own header and checksum,
        // as a zip entry requires.
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        QByteArray packed;
        uLong crc = crc32(0, nullptr, 0);
        quint64 size = 0;
        QByteArray piece;
        bool more = true;
        while (more) {
            piece.clear();
            // The call that returns false may still have appended text, so its piece is compressed
            // like the others, only with Z_FINISH.
            more = part.next(piece);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.constData()), uInt(piece.size()));
            size += quint64(piece.size());
            z.next_in = reinterpret_cast<Bytef*>(piece.data());
            z.avail_in = uInt(piece.size());
            int rc;
            // A full output buffer means deflate may have more to give, so it is called again.
            // After the last piece the loop also waits for Z_STREAM_END, without which the stream
            // would be incomplete.
            do {
                char out[1 << 16];
                z.next_out = reinterpret_cast<Bytef*>(out);
                z.avail_out = sizeof(out);
                rc = deflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
                packed.append(out, int(sizeof(out) - z.avail_out));
            } while (z.avail_out == 0 || (!more && rc != Z_STREAM_END));
        }
        deflateEnd(&z);
        // The size fields have 32 bits, and the value 0xffffffff in them marks a zip64 entry,
        // which is not written here. The limit concerns the inflated size.
        if (size >= 0xffffffffull)
            return false;
        const QByteArray name = part.name.toUtf8();
        // Taken before the entry is appended, this is where its local header starts; the directory
        // needs that position to find the part.
        const auto offset = quint32(archive.size());
        QByteArray header;
        put32(header, 0x04034b50);
        put16(header, 20);
        put16(header, 0x0800); // UTF-8 names
        put16(header, 8);      // deflate
        put16(header, 0);
        put16(header, 0x21);
        // The part is already complete here, so its checksum and sizes can stand in front of the
        // data and no descriptor has to follow it. The directory entry below repeats the same
        // three values.
        put32(header, quint32(crc));
        put32(header, quint32(packed.size()));
        put32(header, quint32(size));
        put16(header, unsigned(name.size()));
        put16(header, 0);
        archive += header + name + packed;

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 8);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, quint32(crc));
        put32(directory, quint32(packed.size()));
        put32(directory, quint32(size));
        put16(directory, unsigned(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, unsigned(parts.size()));
    put16(end, unsigned(parts.size()));
    put32(end, quint32(directory.size()));
    // `archive` holds only the local entries, so its size is also the offset at which the
    // directory begins.
    put32(end, quint32(archive.size()));
    put16(end, 0);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(archive + directory + end) > 0;
}

// A part of `count` pieces, piece(i) for i from 0, between `head` and `tail`.
inline StreamedPart counted_part(const QString& name, const QByteArray& head,
                                 std::function<QByteArray(qint64)> piece, qint64 count,
                                 const QByteArray& tail)
{
    // -1 means the head is still due. The counter is shared because copies of the callback must go
    // on from the same place, so a part can be streamed only once.
    auto i = std::make_shared<qint64>(-1);
    return {name, [=](QByteArray& out) {
                if (*i < 0) {
                    *i = 0;
                    out += head;
                }
                // With a count of 5000 the first call gives the head and pieces 0 to 4095, the
                // second gives pieces 4096 to 4999 and the tail. A count of 0 gives head and tail
                // in one call.
                for (int n = 0; n < 4096 && *i < count; ++n, ++*i)
                    out += piece(*i);
                if (*i < count)
                    return true;
                out += tail;
                return false;
            }};
}

// A part of `repeats` copies of `body` between `head` and `tail`.
inline StreamedPart repeated_part(const QString& name, const QByteArray& head, const QByteArray& body,
                                  qint64 repeats, const QByteArray& tail)
{
    // The state is shared between copies of the callback as in counted_part, but counts down, and
    // needs its own flag for the head.
    auto left = std::make_shared<qint64>(repeats);
    auto started = std::make_shared<bool>(false);
    return {name, [=](QByteArray& out) {
                if (!*started) {
                    *started = true;
                    out += head;
                }
                for (int i = 0; i < 4096 && *left > 0; ++i, --*left)
                    out += body;
                if (*left > 0)
                    return true;
                out += tail;
                return false;
            }};
}

} // namespace ostrel::test
