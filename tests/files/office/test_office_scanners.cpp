// The one-pass Word scanner and the workbook scanners against the rules
// written plainly in Python (decode, replace, regular expressions), on
// crafted and random bytes, fed whole and in pieces of every awkward size.

#include "files/office/document_text.h"
#include "files/office/sheet_scan.h"
#include "tests/support/python_batch.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using namespace ostrel;

namespace {

// Feeds as extract_docx does: pieces of the given size, leftovers carried.
QString _document(const QByteArray& xml, int piece)
{
    DocumentText text(static_cast<std::size_t>(xml.size()));
    QByteArray buffer;
    int pos = 0;
    while (true) {
        // mid gives an empty array once pos reaches the end, so the text object gets exactly one
        // closing call with last set and nothing in the buffer but leftovers. Five bytes in pieces
        // of 2 bring 2, 2, 1 and then 0 new bytes; empty input gets the closing call alone.
        const QByteArray more = xml.mid(pos, piece);
        pos += more.size();
        buffer += more;
        const bool last = more.isEmpty();
        const std::size_t used = text.feed(buffer.constData(), static_cast<std::size_t>(buffer.size()), last);
        if (last)
            break;
        // feed answers with the number of bytes at the front it is done with. What it left stays
        // ahead of the next piece, so a tag or a character cut by the border is seen again with
        // its other half.
        buffer.remove(0, static_cast<int>(used));
    }
    return text.take();
}

// Feeds as the Office extractors do: windows of the bytes a scan asks to see
// again followed by the next piece.
template <class Scan> QString _streamed(const QByteArray& xml, int piece, Scan scan)
{
    QString out;
    QByteArray window;
    // base is the offset in the whole input of the window's first byte, and the scan answers in
    // the same absolute terms. If base is 10 and keep is 14, four bytes are dropped and base
    // becomes 14. A scan must not answer less than base, because the unsigned difference below
    // would wrap round.
    std::uint64_t base = 0;
    int pos = 0;
    while (true) {
        const QByteArray more = xml.mid(pos, piece);
        pos += more.size();
        window += more;
        const bool last = more.isEmpty();
        const std::uint64_t keep =
            scan(window.constData(), static_cast<std::size_t>(window.size()), base, last, out);
        if (last)
            break;
        window.remove(0, static_cast<int>(keep - base));
        base = keep;
    }
    return out;
}

QString _texts(const QByteArray& xml, int piece = 1 << 20)
{
    // The state outlives the single windows, so a scan can go on inside an element that an earlier
    // window opened. It is new for each input, so nothing carries over from one input to the next.
    ScanState state;
    return _streamed(xml, piece,
                     [&](const char* w, std::size_t n, std::uint64_t base, bool last, QString& out) {
                         return scan_text_elements(w, n, base, last, state, out, QLatin1String("|"));
                     });
}

QString _values(const QByteArray& xml, int piece = 1 << 20)
{
    ScanState state;
    return _streamed(xml, piece,
                     [&](const char* w, std::size_t n, std::uint64_t base, bool last, QString& out) {
                         // The 3 is the most values to take and stands for the [:3] in PY_RULES;
                         // the two must change together, as must the joining text ", ".
                         return scan_values(w, n, base, last, state, out, QLatin1String(", "), 3);
                     });
}

QString _runs(const QByteArray& xml, int piece)
{
    ScanState state;
    return _streamed(xml, piece,
                     [&](const char* w, std::size_t n, std::uint64_t base, bool last, QString& out) {
                         return scan_slide_runs(w, n, base, last, state, out, QLatin1String("|"));
                     });
}

// For each input (hex): the Word rules, the text elements joined by "|",
// the first three values joined by ", ", the slide runs joined by "|".
const char* const PY_RULES = R"(import html, json, re, sys
T = re.compile(r"<t(?:[ \t\r\n][^>]*)?(?<!/)>(.*?)</t>", re.DOTALL)
out = []
for h in json.load(sys.stdin):
    x = bytes.fromhex(h).decode("utf-8", "replace")
    doc = re.sub(r"<[^>]+>", "", x.replace("</w:p>", "\n"))
    texts = "|".join(html.unescape(t) for t in T.findall(x))
    values = ", ".join(re.findall(r"<v>([^<]{1,40})</v>", x)[:3])
    runs = "|".join(html.unescape(t) for t in re.findall(r"<a:t>(.*?)</a:t>", x, re.DOTALL))
    out.append(json.dumps([doc, texts, values, runs]))
print(json.dumps(out))
)";

QByteArray _random_xml(QRandomGenerator& rng)
{
    // Fragments instead of random bytes, so that tags come about by chance and also break by
    // chance: "</w:p" then ">" ends a paragraph, "<a:" then "t" then ">" opens a run. The 41 nines
    // are one over the 40 characters a value may have, and the bare high bytes are UTF-8 that is
    // cut short or not allowed.
    static const std::vector<QByteArray> pieces = {"<",
                                                   ">",
                                                   "</w:p>",
                                                   "</w:p",
                                                   "w:p>",
                                                   "/",
                                                   "a",
                                                   " ",
                                                   "\n",
                                                   "<w:t>",
                                                   "</w:t>",
                                                   "<w:p>",
                                                   "&amp;",
                                                   "&lt",
                                                   "<t>",
                                                   "</t>",
                                                   "<t ",
                                                   "<t/>",
                                                   "<t x=\"1\">",
                                                   "<tabColor rgb=\"1\"/>",
                                                   "<v>",
                                                   "</v>",
                                                   "<v>12</v>",
                                                   "<a:t>",
                                                   "</a:t>",
                                                   "<a:",
                                                   "</a:t",
                                                   "t",
                                                   "v",
                                                   QByteArray(41, '9'),
                                                   "\xd7\xa9",
                                                   "\xe2\x82\xac",
                                                   "\xe2",
                                                   "\x82",
                                                   "\xf0\x9f\x98\x80",
                                                   "\xf0\x9f",
                                                   "\xff",
                                                   "\xed\xa0\x80",
                                                   "\xc0\xaf"};
    // Between 0 and 29 fragments, so an empty input can come up too.
    QByteArray xml;
    const int count = rng.bounded(30);
    for (int i = 0; i < count; ++i)
        xml += pieces[static_cast<std::size_t>(rng.bounded(static_cast<int>(pieces.size())))];
    return xml;
}

} // namespace

// Both comparing tests hand their inputs to compare, which gets all answers from Python in one
// call and then runs the four scans on every input at several piece sizes. compare is not a slot,
// so the test framework does not run it as a test.
class TestOfficeScanners final : public QObject
{
    Q_OBJECT

    void compare(const QList<QByteArray>& inputs, const QString& context)
    {
        // QSKIP and the checks below return from this helper only, not from the calling test, so a
        // caller should have nothing left to do after compare.
        if (!test::python_available())
            QSKIP("python3 is not installed");
        // Many inputs are not valid UTF-8 and could not pass through JSON as text. As hex they
        // arrive unchanged, and the script does its own replacing decode.
        QStringList hex;
        for (const QByteArray& b : inputs)
            hex << QString::fromLatin1(b.toHex());
        QString error;
        const auto expected = test::run_python_batch(QString::fromUtf8(PY_RULES), hex, &error);
        QVERIFY2(expected, qPrintable(error));
        for (int i = 0; i < inputs.size(); ++i) {
            // Each answer is itself a JSON text holding four strings, hence the second parse: 0 is
            // the document text, 1 the text elements, 2 the values, 3 the slide runs.
            const QJsonArray want = QJsonDocument::fromJson(expected->at(i).toString().toUtf8()).array();
            const QString where = QStringLiteral("input ") + hex[i] + context;
            // 1 << 20 is longer than any input here and so feeds it whole; 1 puts a border after
            // every byte. 6 is the length of "</w:p>", the one tag the document rule turns into a
            // newline.
            for (const int piece : {1 << 20, 1, 2, 3, 5, 6, 7, 13}) {
                const QString got = _document(inputs[i], piece);
                QVERIFY2(got == want.at(0).toString(),
                         qPrintable(where + QStringLiteral(" in pieces of ") + QString::number(piece) +
                                    QStringLiteral(": ") + got + QStringLiteral(" / ") +
                                    want.at(0).toString()));
            }
            for (const int piece : {1 << 20, 1, 2, 3, 5, 7, 13}) {
                const QString in_pieces = QStringLiteral(" in pieces of ") + QString::number(piece);
                QVERIFY2(
                    _texts(inputs[i], piece) == want.at(1).toString(),
                    qPrintable(where + in_pieces + QStringLiteral(" texts ") + _texts(inputs[i], piece)));
                QVERIFY2(
                    _values(inputs[i], piece) == want.at(2).toString(),
                    qPrintable(where + in_pieces + QStringLiteral(" values ") + _values(inputs[i], piece)));
                QVERIFY2(_runs(inputs[i], piece) == want.at(3).toString(),
                         qPrintable(where + in_pieces + QStringLiteral(" runs ") + _runs(inputs[i], piece)));
            }
        }
    }

private Q_SLOTS:
    void crafted_as_the_rules_give()
    {
        // In the fourth input "</w:p>" becomes a newline before tags are removed, so "<e</w:p>>"
        // goes as one tag, newline included, while "<>" stays because a tag needs a character
        // inside. The row of t elements gives "a|b|c": self-closing tags and longer names open
        // nothing. The 40 character limit on values counts characters, not bytes, so 40 Hebrew
        // letters pass with their 80 bytes and 41 do not.
        compare({QByteArray(),
                 "plain",
                 "<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:t>World</w:t></w:p>",
                 "a<>b<<x>c</w:p>d<e</w:p>>f<g>h</w:p></w:p>i<j></w:p>k < l",
                 "x<w:t>y</w:p>z<w:r q",
                 "<</w:p>>",
                 "<</w:p>",
                 "</w:p",
                 "</w:p>>",
                 "<a></w:p",
                 "\xe2<w:t>\x82\xac|\xe2\x82</w:p>\xf0\x9f\x98",
                 "<t>a</t><t/><t >b</t><t\nx='1'>c</t><t x/>d</t><tabColor/>e</t><ta>f</t>",
                 "<t>unclosed",
                 "<t x",
                 "<t>&amp;&lt;&#1488;</t>",
                 "<v>1</v><v></v><v>" + QByteArray(40, '4') + "</v><v>" + QByteArray(41, '5') +
                     "</v><v>\xd7\xa9\xd7\xa9</v><v>x</v><v>y</v>",
                 "<v>" + QByteArray(20, '\xff') + "</v>",
                 "<v>" + QString(40, QChar(0x5E9)).toUtf8() + "</v>",
                 "<v>" + QString(41, QChar(0x5E9)).toUtf8() + "</v>",
                 "<v>a<v>b</v>",
                 "<v>\xf0\x9f\x98\x80</v>",
                 "<a:t>one</a:t><a:t attr>no</a:t><a:t></a:t><a:t>a &amp; <b</a:t><a:tx>n</a:t>",
                 "<a:t>unclosed </a:t",
                 "<a:t>x<a:t>y</a:t>z</a:t>"},
                QString());
    }

    void random_as_the_rules_give()
    {
        // A failure prints its seed through the context text, and setting the variable to it
        // brings the same inputs back. Changing the fragments, their order or the counts changes
        // what a seed produces.
        const quint32 seed = qEnvironmentVariableIsSet("OSTREL_TEST_SEED")
                                 ? qEnvironmentVariableIntValue("OSTREL_TEST_SEED")
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        QList<QByteArray> inputs;
        for (int i = 0; i < 3000; ++i)
            inputs << _random_xml(rng);
        compare(inputs, QStringLiteral(" (OSTREL_TEST_SEED=") + QString::number(seed) + QLatin1Char(')'));
    }

    void long_runs_cross_the_sixteen_byte_blocks()
    {
        // Runs longer than the vector width, with the stop byte at every
        // offset within a block.
        for (int n = 0; n < 40; ++n) {
            // With n = 17 the "<" stands at offset 17, and the first byte of the Hebrew letter at
            // 17 + 3 + 17 = 37. Plain expected values are enough here, so this test also runs
            // where Python is missing.
            const QByteArray text(n, 'x');
            QCOMPARE(_document(text + "<b>" + text + "\xd7\xa9" + text, 1 << 20),
                     QString(n, QLatin1Char('x')) + QString(n, QLatin1Char('x')) + QChar(0x5E9) +
                         QString(n, QLatin1Char('x')));
            // Only the middle run lies in a t element, so the runs before and after it must leave
            // no trace; n = 0 gives an empty element and empty text.
            QCOMPARE(_texts(text + "<t>" + text + "</t>" + text), QString(n, QLatin1Char('x')));
        }
    }
};

QTEST_GUILESS_MAIN(TestOfficeScanners)
#include "test_office_scanners.moc"
