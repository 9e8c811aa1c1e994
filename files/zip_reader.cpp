#include "files/zip_reader.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace ostrel {

std::unique_ptr<ZipReader> ZipReader::open(const QString& path)
{
    // Only regular files: opening a FIFO or a device would block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MAX_FILE_BYTES)
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::unique_ptr<ZipReader> reader(new ZipReader);
    // Holding the bytes keeps every part read from one and the same file,
    // whatever happens to it on disk meanwhile.
    reader->bytes = file.read(MAX_FILE_BYTES + 1);
    if (reader->bytes.size() > MAX_FILE_BYTES || file.error() != QFileDevice::NoError)
        return nullptr;
    file.close();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        reader->bytes.constData(), static_cast<zip_uint64_t>(reader->bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    reader->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!reader->archive) {
        zip_source_free(source);
        return nullptr;
    }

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

std::optional<QByteArray> ZipReader::read(const QString& name)
{
    const auto found = last_index.constFind(name);
    if (found == last_index.constEnd())
        return std::nullopt;
    const zip_uint64_t index = found.value();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    const std::uint64_t declared = st.size;
    if (declared > MAX_PART_BYTES || inflated_total + declared > MAX_TOTAL_BYTES)
        return std::nullopt;

    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return std::nullopt;
    // One byte of room past the declared size: data that fill it prove the
    // size header false, and reading stops there instead of inflating on.
    QByteArray data;
    data.resize(static_cast<int>(declared + 1));
    std::uint64_t got = 0;
    bool ok = true;
    while (got <= declared) {
        const zip_int64_t n = zip_fread(file, data.data() + got, declared + 1 - got);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::uint64_t>(n);
    }
    if (zip_fclose(file) != 0)
        ok = false;
    inflated_total += got;
    if (!ok || got != declared)
        return std::nullopt;
    data.truncate(static_cast<int>(got));
    return data;
}

} // namespace ostrel
