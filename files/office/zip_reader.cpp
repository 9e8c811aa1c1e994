#include "files/office/zip_reader.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>

namespace ostrel {

namespace {

std::uint64_t _le(const char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// Bytes in front of the archive proper (a self-extractor's program, or the
// legacy document that carries the package), found as zip readers such as
// unzip find them: the end record says where the central directory starts
// relative to the archive; where it really starts tells the difference.
std::uint64_t _prefix_length(const QByteArray& bytes)
{
    constexpr int EOCD_LEN = 22;
    constexpr int ZIP64_LOCATOR_LEN = 20;
    constexpr int ZIP64_EOCD_LEN = 56;
    const int size = bytes.size();
    if (size < EOCD_LEN)
        return 0;
    const int lowest = std::max(0, size - EOCD_LEN - 0xFFFF);
    const int eocd = bytes.lastIndexOf(QByteArrayLiteral("PK\x05\x06"), size - EOCD_LEN);
    if (eocd < lowest)
        return 0;
    const char* e = bytes.constData() + eocd;
    std::uint64_t cd_size = _le(e + 12, 4);
    std::uint64_t cd_offset = _le(e + 16, 4);
    std::uint64_t records = EOCD_LEN; // end records, zip64 ones included
    if (eocd >= ZIP64_LOCATOR_LEN &&
        bytes.mid(eocd - ZIP64_LOCATOR_LEN, 4) == QByteArrayLiteral("PK\x06\x07")) {
        const int z64 = eocd - ZIP64_LOCATOR_LEN - ZIP64_EOCD_LEN;
        if (z64 < 0 || bytes.mid(z64, 4) != QByteArrayLiteral("PK\x06\x06"))
            return 0;
        cd_size = _le(bytes.constData() + z64 + 40, 8);
        cd_offset = _le(bytes.constData() + z64 + 48, 8);
        records += ZIP64_LOCATOR_LEN + ZIP64_EOCD_LEN;
    }
    const std::uint64_t end_of_cd = static_cast<std::uint64_t>(eocd) - (records - EOCD_LEN);
    if (cd_size > end_of_cd || cd_offset > end_of_cd - cd_size)
        return 0;
    return end_of_cd - cd_size - cd_offset;
}

zip_t* _open_buffer(const char* data, std::uint64_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = nullptr;
    if (zip_source_t* source = zip_source_buffer_create(data, size, 0, &error)) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    return archive;
}

} // namespace

std::unique_ptr<ZipReader> ZipReader::open(const QString& path, ZipBounds bounds)
{
    // Only regular files: opening a FIFO or a device would block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MAX_FILE_BYTES)
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::unique_ptr<ZipReader> reader(new ZipReader);
    reader->bounds = bounds;
    // libzip takes an empty file for an empty archive; it is none. Every
    // archive holds at least its 22-byte end record.
    const qint64 size_now = file.size();
    if (size_now < 22 || size_now > MAX_FILE_BYTES)
        return nullptr;
    // Holding the bytes keeps every part read from one and the same file,
    // whatever happens to it on disk meanwhile.
    reader->bytes.resize(static_cast<int>(size_now));
    if (file.read(reader->bytes.data(), size_now) != size_now)
        return nullptr;
    file.close();

    const auto size = static_cast<std::uint64_t>(reader->bytes.size());
    reader->archive = _open_buffer(reader->bytes.constData(), size);
    if (!reader->archive) {
        const std::uint64_t prefix = _prefix_length(reader->bytes);
        if (prefix > 0)
            reader->archive = _open_buffer(reader->bytes.constData() + prefix, size - prefix);
    }
    if (!reader->archive)
        return nullptr;

    const zip_int64_t count = zip_get_num_entries(reader->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // Names as the zip format defines them: UTF-8 when flagged so, CP437
        // otherwise. Backslashes are kept as written.
        const char* raw = zip_get_name(reader->archive, index, ZIP_FL_ENC_STRICT);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw);
        reader->member_names.append(name);
        reader->last_index.insert(name, index);
    }
    return reader;
}

ZipReader::~ZipReader()
{
    if (archive)
        zip_discard(archive);
}

std::unique_ptr<ZipReader::Part> ZipReader::open_part(const QString& name)
{
    const auto found = last_index.constFind(name);
    if (found == last_index.constEnd())
        return nullptr;
    const zip_uint64_t index = found.value();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return nullptr;
    if (st.size > bounds.part || inflated_total + st.size > bounds.total)
        return nullptr;
    if (st.size > bounds.ratio_floor &&
        (!(st.valid & ZIP_STAT_COMP_SIZE) || st.size / bounds.ratio > st.comp_size))
        return nullptr;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return nullptr;
    return std::unique_ptr<Part>(new Part(*this, file, st.size));
}

ZipReader::Part::Part(ZipReader& owner_, zip_file* file_, std::uint64_t declared_)
    : owner(owner_), file(file_), declared(declared_)
{}

ZipReader::Part::~Part()
{
    if (file)
        zip_fclose(file);
}

std::int64_t ZipReader::Part::read(char* buffer, std::size_t capacity)
{
    if (failed)
        return -1;
    if (!file)
        return 0;
    // One byte of room past the declared size: data that fill it prove the
    // size header false, and reading stops there instead of inflating on.
    const std::uint64_t room = declared + 1 - got;
    const zip_int64_t n = zip_fread(file, buffer, std::min<std::uint64_t>(capacity, room));
    if (n > 0) {
        got += static_cast<std::uint64_t>(n);
        owner.inflated_total += static_cast<std::uint64_t>(n);
        if (got > declared || owner.inflated_total > owner.bounds.total)
            failed = true;
        return failed ? -1 : n;
    }
    // The end, where the checksum is checked. Fewer bytes than declared,
    // with the checksum right, are a wrong header over intact data, which zip
    // readers generally accept.
    const bool closed = zip_fclose(file) == 0;
    file = nullptr;
    const bool intact = n == 0 && closed;
    failed = !intact;
    return failed ? -1 : 0;
}

std::optional<QByteArray> ZipReader::read(const QString& name)
{
    const auto part = open_part(name);
    if (!part)
        return std::nullopt;
    QByteArray data;
    data.resize(static_cast<int>(part->declared_size() + 1));
    std::uint64_t got = 0;
    while (true) {
        const std::int64_t n = part->read(data.data() + got, static_cast<std::size_t>(data.size()) - got);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::uint64_t>(n);
    }
    data.truncate(static_cast<int>(got));
    return data;
}

} // namespace ostrel
