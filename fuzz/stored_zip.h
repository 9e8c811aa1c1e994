/*
 * Builds a complete zip archive in one pass over the members. For each member stored_zip appends a
 * local header and the data to the output, and gathers the matching central directory entry in a
 * second buffer. That buffer follows the last member, and an end record with its size and position
 * closes the archive. _le writes the numeric fields. Members keep the order given, and names are
 * neither checked nor made unique.
 */
#pragma once

// A zip archive of stored (uncompressed) members, built in memory, so that
// mutated XML reaches the extractors inside an archive they accept.

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <utility>
#include <vector>

namespace ostrel::fuzz {

// Lowest byte first, as zip requires: 0x04034b50 in 4 bytes comes out as 50 4b 03 04.
inline void _le(QByteArray& out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline QByteArray stored_zip(const std::vector<std::pair<QByteArray, QByteArray>>& members)
{
    QByteArray out;
    QByteArray directory;
    for (const auto& [name, data] : members) {
        const quint32 crc = static_cast<quint32>(
            crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
        // Taken before the local header is appended, since the directory entry must point at that
        // header.
        const quint32 offset = static_cast<quint32>(out.size());
        _le(out, 0x04034b50, 4);
        _le(out, 20, 2); // version needed
        _le(out, 0, 2);  // flags
        _le(out, 0, 2);  // stored
        _le(out, 0, 4);  // time, date
        _le(out, crc, 4);
        // Compressed and uncompressed size are equal because the data is stored as it is.
        _le(out, static_cast<quint32>(data.size()), 4);
        _le(out, static_cast<quint32>(data.size()), 4);
        _le(out, static_cast<quint32>(name.size()), 2);
        _le(out, 0, 2);
        out += name;
        out += data;

        _le(directory, 0x02014b50, 4);
        _le(directory, 20, 2);
        _le(directory, 20, 2);
        _le(directory, 0, 2);
        _le(directory, 0, 2);
        _le(directory, 0, 4);
        _le(directory, crc, 4);
        _le(directory, static_cast<quint32>(data.size()), 4);
        _le(directory, static_cast<quint32>(data.size()), 4);
        _le(directory, static_cast<quint32>(name.size()), 2);
        _le(directory, 0, 2); // extra
        _le(directory, 0, 2); // comment
        _le(directory, 0, 2); // disk
        _le(directory, 0, 2); // internal attributes
        _le(directory, 0, 4); // external attributes
        _le(directory, offset, 4);
        directory += name;
    }
    // Must be read before the directory is appended.
    const quint32 directory_offset = static_cast<quint32>(out.size());
    out += directory;
    _le(out, 0x06054b50, 4);
    // Two 16-bit disk numbers, both zero for a single-file archive.
    _le(out, 0, 4);
    _le(out, static_cast<quint32>(members.size()), 2);
    _le(out, static_cast<quint32>(members.size()), 2);
    _le(out, static_cast<quint32>(directory.size()), 4);
    _le(out, directory_offset, 4);
    _le(out, 0, 2);
    return out;
}

} // namespace ostrel::fuzz
