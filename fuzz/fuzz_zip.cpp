// Raw bytes as an archive: every member read whole and read piece by piece
// agree (on two readers, so that one's inflation total does not bound the
// other's), and the three extractors take the same file without harm.

#include "fuzz/fuzz_support.h"

#include "files/office/office_extract.h"
#include "files/office/zip_reader.h"

#include <vector>

using namespace ostrel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The piece size comes from the length, so that real archives serve as
    // seeds byte for byte.
    const std::size_t piece = 1 + size % 199;
    const QString path = fuzz::write_scratch(
        QStringLiteral("input.zip"), QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    const ZipBounds bounds{std::uint64_t(1) << 20, std::uint64_t(4) << 20};

    auto whole = ZipReader::open(path, bounds);
    auto streamed = ZipReader::open(path, bounds);
    FUZZ_CHECK(bool(whole) == bool(streamed));
    if (whole) {
        FUZZ_CHECK(whole->names() == streamed->names());
        for (const QString& name : whole->names()) {
            if (whole->inflated_bytes() > bounds.total / 2)
                break;
            const std::optional<QByteArray> bytes = whole->read(name);
            auto part = streamed->open_part(name);
            if (!part) {
                FUZZ_CHECK_DETAIL(!bytes, name);
                continue;
            }
            QByteArray got;
            std::vector<char> buffer(piece);
            std::int64_t n = 0;
            while ((n = part->read(buffer.data(), buffer.size())) > 0)
                got.append(buffer.data(), static_cast<int>(n));
            if (n < 0)
                FUZZ_CHECK_DETAIL(!bytes, name);
            else
                FUZZ_CHECK_DETAIL(bytes && *bytes == got, name);
        }
    }
    (void)extract_docx(path);
    (void)extract_pptx(path);
    (void)extract_xlsx(path);
    return 0;
}
