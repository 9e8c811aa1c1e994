// The one-pass Word scanner and the workbook scanners against the same rules
// written with QRegularExpression on the decoded text, the scanners fed in
// pieces whose sizes come from the input.

#include "fuzz/fuzz_support.h"

#include "files/office/document_text.h"
#include "files/office/sheet_scan.h"
#include "files/office/xml_unescape.h"
#include "files/utf8_decode.h"

#include <QRegularExpression>

using namespace ostrel;

namespace {

QString _document_in_pieces(const QByteArray& xml, fuzz::Input& sizes)
{
    DocumentText text(static_cast<std::size_t>(xml.size()));
    QByteArray buffer;
    int pos = 0;
    while (true) {
        // Pieces are 1 to 64 bytes long. When the size bytes run out, pick gives 0 and the pieces
        // shrink to one byte, so the loop still moves on.
        const QByteArray more = xml.mid(pos, 1 + static_cast<int>(sizes.pick(64)));
        pos += more.size();
        buffer += more;
        // Only an empty piece marks the end, so the last feed sees just the bytes left over, or
        // none for empty XML.
        const bool last = more.isEmpty();
        const std::size_t used = text.feed(buffer.constData(), static_cast<std::size_t>(buffer.size()), last);
        if (last)
            break;
        // What the scanner leaves unread stays at the front of the buffer for the next piece, and
        // must not exceed its lookahead.
        FUZZ_CHECK(buffer.size() - static_cast<int>(used) <= static_cast<int>(DocumentText::LOOKAHEAD));
        buffer.remove(0, static_cast<int>(used));
    }
    return text.take();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const QByteArray sizes = in.take(16);
    const QByteArray xml = in.rest();
    // Input keeps a bare pointer, so sizes must outlive it.
    fuzz::Input piece_sizes(reinterpret_cast<const std::uint8_t*>(sizes.constData()),
                            static_cast<std::size_t>(sizes.size()));
    const QString decoded = decode_utf8_lossy(xml.constData(), static_cast<std::size_t>(xml.size()));

    static const QRegularExpression TAG(QStringLiteral("<[^>]+>"));
    QString expected_doc = decoded;
    // Paragraph ends are replaced first, because TAG would remove them too: "a</w:p><b>c" becomes
    // "a", a newline and "c".
    expected_doc.replace(QStringLiteral("</w:p>"), QStringLiteral("\n")).remove(TAG);
    const QString doc = _document_in_pieces(xml, piece_sizes);
    FUZZ_CHECK_DETAIL(doc == expected_doc, doc + QStringLiteral("\n---\n") + expected_doc);

    // A blank or ">" must follow the "t", so "<tx>" is no match, and the lookbehind refuses "<t
    // />". References are decoded after the match, so an escaped "</t>" does not end the element.
    static const QRegularExpression T(QStringLiteral("<t(?:[ \\t\\r\\n][^>]*)?(?<!/)>(.*?)</t>"),
                                      QRegularExpression::DotMatchesEverythingOption);
    QStringList texts;
    for (auto it = T.globalMatch(decoded); it.hasNext();)
        texts << _xml_unescape(it.next().captured(1));
    QString got_texts;
    const int text_count = append_text_elements(xml.constData(), static_cast<std::size_t>(xml.size()),
                                                got_texts, QLatin1String("|"));
    // The joined text alone cannot tell one "a|b" from "a" and "b", nor no element from one empty
    // element.
    FUZZ_CHECK(text_count == texts.size());
    FUZZ_CHECK_DETAIL(got_texts == texts.join(QLatin1Char('|')), got_texts);

    // Empty values and those over 40 characters are passed over without using up one of the three
    // places.
    static const QRegularExpression V(QStringLiteral("<v>([^<]{1,40})</v>"));
    QStringList values;
    for (auto it = V.globalMatch(decoded); it.hasNext() && values.size() < 3;)
        values << it.next().captured(1);
    QString got_values;
    const int value_count = append_values(xml.constData(), static_cast<std::size_t>(xml.size()), got_values,
                                          QLatin1String(", "), 3);
    FUZZ_CHECK(value_count == values.size());
    FUZZ_CHECK_DETAIL(got_values == values.join(QStringLiteral(", ")), got_values);
    return 0;
}
