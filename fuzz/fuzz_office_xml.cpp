// Mutated XML inside archives the extractors accept, so that the mutations
// reach the Word, slide and sheet scanners rather than the zip reader.

#include "fuzz/fuzz_support.h"
#include "fuzz/stored_zip.h"

#include "files/office/office_extract.h"

using namespace ostrel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const unsigned kind = in.pick(3);
    // A length from 0 to 4080 in steps of 16, cut short if the input ends sooner. Bytes 01 02
    // choose the slides, with 32 bytes for the first part and the remainder for the second.
    const QByteArray first = in.take(in.pick(256) * 16);
    const QByteArray second = in.rest();
    if (kind == 0) {
        const QString path = fuzz::write_scratch(QStringLiteral("fuzz.docx"),
                                                 fuzz::stored_zip({{"word/document.xml", first + second}}));
        // Only the presence of a result is checked, not its text: broken XML in a readable archive
        // must still give a value.
        const std::optional<QString> text = extract_docx(path);
        FUZZ_CHECK(text.has_value());
    } else if (kind == 1) {
        // Slide 2 is stored ahead of slide 1, so archive order and slide number disagree.
        const QString path = fuzz::write_scratch(
            QStringLiteral("fuzz.pptx"),
            fuzz::stored_zip({{"ppt/slides/slide2.xml", second}, {"ppt/slides/slide1.xml", first}}));
        FUZZ_CHECK(extract_pptx(path).has_value());
    } else {
        const QString path = fuzz::write_scratch(
            QStringLiteral("fuzz.xlsx"),
            fuzz::stored_zip({{"xl/sharedStrings.xml", first}, {"xl/worksheets/sheet1.xml", second}}));
        FUZZ_CHECK(extract_xlsx(path).has_value());
    }
    return 0;
}
