/*
 * Checks the decoding of character references against fixed rows and against Python's html module.
 * The fixed rows need no Python, while the other tests skip without it. One test compares the
 * entity table with Python's, entry by entry; the two after it build their inputs from that same
 * table, so a fault in the table is best looked for there first. Both pass their inputs to
 * _first_difference, which has Python decode the whole list in one call and stops at the first
 * answer that differs.
 */
#include "files/office/html_entities.h"
#include "files/office/xml_unescape.h"
#include "tests/support/python_batch.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

using namespace ostrel;

namespace {

// Goes through UCS-4 because a code point over 0xFFFF needs two QChars: 0x1D504 becomes a
// surrogate pair.
QString _u(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

// Answers come back in the order of the inputs, which lets the comparison pair them by index.
const char* const PY_UNESCAPE = "import html, json, sys\n"
                                "print(json.dumps([html.unescape(s) for s in json.load(sys.stdin)]))\n";

// Compares every input with Python's html.unescape; returns the first
// difference, or an empty text.
QString _first_difference(const QStringList& inputs)
{
    QString error;
    const auto expected = test::run_python_batch(QString::fromLatin1(PY_UNESCAPE), inputs, &error);
    // A failed run also returns a text, so the callers' isEmpty check fails instead of passing
    // with nothing compared.
    if (!expected)
        return QStringLiteral("python3 failed: ") + error;
    for (int i = 0; i < inputs.size(); ++i) {
        const QString ours = _xml_unescape(inputs[i]);
        if (ours != expected->at(i).toString())
            return QStringLiteral("input ") + inputs[i] + QStringLiteral(" gave ") + ours +
                   QStringLiteral(", Python ") + expected->at(i).toString();
    }
    return {};
}

} // namespace

class TestXmlUnescape final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void references_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QString& in, const QString& out) {
            QTest::newRow(name) << in << out;
        };
        row("no reference", QStringLiteral("plain <text>"), QStringLiteral("plain <text>"));
        row("amp", QStringLiteral("A &amp; B"), QStringLiteral("A & B"));
        row("lt", QStringLiteral("&lt;b&gt;"), QStringLiteral("<b>"));
        row("decimal alef", QStringLiteral("&#1488;"), QString::fromUtf8("א"));
        row("hex alef", QStringLiteral("&#x5D0;"), QString::fromUtf8("א"));
        row("hex upper X, no semicolon", QStringLiteral("&#X5d0z"), QString::fromUtf8("אz"));
        // "&#38;" gives "&", and the "amp;" behind it must stay as it is: decoded output is not
        // read again.
        row("no double decoding", QStringLiteral("&#38;amp;"), QStringLiteral("&amp;"));
        row("legacy without semicolon", QStringLiteral("&amp"), QStringLiteral("&"));
        // No name "ampx;" exists, so the longest name that starts the word is taken, here "amp",
        // and the rest "x;" stays. In the next row "not" is found in "notit;" the same way, while
        // "notin;" is a full name and wins over its prefix.
        row("legacy prefix of a longer word", QStringLiteral("&ampx;"), QStringLiteral("&x;"));
        row("longest legacy prefix", QStringLiteral("&notit;"), QString::fromUtf8("¬it;"));
        row("full name over prefix", QStringLiteral("&notin;"), QString::fromUtf8("∉"));
        row("legacy lt inside a word", QStringLiteral("a&ltb"), QStringLiteral("a<b"));
        row("legacy prefix before non-ASCII", QString::fromUtf8("&amp€;"), QString::fromUtf8("&€;"));
        // Names are case-sensitive: "AMP;" is in the table and "Amp;" is not.
        row("unknown name stays", QStringLiteral("&Amp; &bogus;"), QStringLiteral("&Amp; &bogus;"));
        row("upper-case AMP", QStringLiteral("&AMP;"), QStringLiteral("&"));
        // Only some names also exist without the semicolon; "hellip" is not one of them.
        row("name needs its semicolon", QStringLiteral("&hellip &hellip;"), QString::fromUtf8("&hellip …"));
        row("two code points", QStringLiteral("&NotEqualTilde;"), _u(0x2242) + _u(0x338));
        row("ASCII pair", QStringLiteral("&fjlig;"), QStringLiteral("fj"));
        row("outside the BMP", QStringLiteral("&Afr;"), _u(0x1D504));
        // 32 characters with the semicolon, the longest name there is. The next row shows that a
        // longer word is left whole when none of its prefixes is a name.
        row("longest name", QStringLiteral("&CounterClockwiseContourIntegral;"), _u(0x2233));
        row("name over 32 characters",
            QStringLiteral("&") + QString(40, QLatin1Char('a')) + QStringLiteral(";"),
            QStringLiteral("&") + QString(40, QLatin1Char('a')) + QStringLiteral(";"));
        // Zero, surrogates and numbers above 0x10FFFF all become U+FFFD.
        row("zero", QStringLiteral("&#0;"), _u(0xFFFD));
        row("carriage return", QStringLiteral("&#13;"), QStringLiteral("\r"));
        row("tab kept", QStringLiteral("&#9;"), QStringLiteral("\t"));
        // Numbers from 0x80 to 0x9F are read as Windows-1252, so 0x80 is the euro sign and 159
        // (0x9F) is U+0178. 0x81 has no character there and stays U+0081.
        row("C1 euro", QStringLiteral("&#x80;"), _u(0x20AC));
        row("C1 without 1252 character", QStringLiteral("&#x81;"), _u(0x81));
        row("C1 Y diaeresis", QStringLiteral("&#159;"), _u(0x178));
        row("surrogate", QStringLiteral("&#xD800;"), _u(0xFFFD));
        row("past the last code point", QStringLiteral("&#x110000;"), _u(0xFFFD));
        // Too long for a 32-bit number: the value must stay out of range and not wrap round to
        // some valid character. Leading zeros, as in the next row, do not count towards the size.
        row("huge decimal", QStringLiteral("&#99999999999999999999999999;"), _u(0xFFFD));
        row("huge hex", QStringLiteral("&#x0000000000000000000041;&#xFFFFFFFFFFFFFFFFFFFF;"),
            QStringLiteral("A") + _u(0xFFFD));
        // Dropped references leave nothing behind, not even U+FFFD; tab and carriage return above
        // are controls that are kept.
        row("control dropped", QStringLiteral("a&#1;b&#11;c&#x7F;d"), QStringLiteral("abcd"));
        row("noncharacters dropped", QStringLiteral("&#xFDD0;&#xFFFE;&#x10FFFF;&#x1FFFF;"), QString());
        row("emoji", QStringLiteral("&#x1F600;"), _u(0x1F600));
        row("hash without digits", QStringLiteral("&#; &#x; &#xg &#a"), QStringLiteral("&#; &#x; &#xg &#a"));
        row("lone and doubled ampersands", QStringLiteral("& &; &&amp;"), QStringLiteral("& &; &&"));
        row("separator ends the name", QStringLiteral("&amp<&lt\n"), QStringLiteral("&<<\n"));
    }

    void references()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(_xml_unescape(input), expected);
    }

    void table_is_the_standards()
    {
        if (!test::python_available())
            QSKIP("python3 is not installed");
        QString error;
        // The script reads its one input only to follow the batch form, and answers with the whole
        // table as a JSON text inside the list.
        const auto dumped =
            test::run_python_batch(QStringLiteral("import html.entities, json, sys\n"
                                                  "json.load(sys.stdin)\n"
                                                  "print(json.dumps([json.dumps(html.entities.html5)]))\n"),
                                   {QString()}, &error);
        QVERIFY2(dumped, qPrintable(error));
        const QJsonObject html5 = QJsonDocument::fromJson(dumped->at(0).toString().toUtf8()).object();
        QCOMPARE(HTML_ENTITY_COUNT, 2231);
        // Equal sizes, together with the loop below, make the two tables the same: each entry must
        // be in Python's table with its value, and the lookup must lead back to that very entry,
        // which a name listed twice would break.
        QCOMPARE(html5.size(), HTML_ENTITY_COUNT);
        for (int i = 0; i < HTML_ENTITY_COUNT; ++i) {
            const HtmlEntity& e = HTML_ENTITIES[i];
            const QString name = QString::fromLatin1(e.name, e.length);
            QString value = _u(e.value[0]);
            // A zero second code point means that the name stands for one only.
            if (e.value[1])
                value += _u(e.value[1]);
            QVERIFY2(html5.value(name).toString() == value, qPrintable(name));
            QCOMPARE(find_html_entity(e.name, e.length), &e);
        }
    }

    void every_name_as_python_decodes_it()
    {
        if (!test::python_available())
            QSKIP("python3 is not installed");
        QStringList inputs;
        for (int i = 0; i < HTML_ENTITY_COUNT; ++i) {
            const QString name = QString::fromLatin1(HTML_ENTITIES[i].name, HTML_ENTITIES[i].length);
            QString bare = name;
            if (bare.endsWith(QLatin1Char(';')))
                bare.chop(1);
            // For "amp;" the five inputs are "&amp;", "x&ampzz;", "&amp", "&am;" and "&amp;amp;":
            // the full name, a prefix of a longer word, the name without its semicolon, the name
            // one letter short, and the name with a second copy as plain text.
            inputs << QLatin1Char('&') + name << QStringLiteral("x&") + bare + QStringLiteral("zz;")
                   << QLatin1Char('&') + bare
                   << QLatin1Char('&') + bare.left(bare.size() - 1) + QLatin1Char(';')
                   << QLatin1Char('&') + name + name;
        }
        const QString diff = _first_difference(inputs);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void random_inputs_as_python_decodes_them()
    {
        if (!test::python_available())
            QSKIP("python3 is not installed");
        const quint32 seed = qEnvironmentVariableIsSet("OSTREL_TEST_SEED")
                                 ? qEnvironmentVariableIntValue("OSTREL_TEST_SEED")
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        // "&" and ";" stand here twice so that they are drawn twice as often as the others.
        const QStringList pieces = {QStringLiteral("&"),    QStringLiteral("&"),    QStringLiteral("&#"),
                                    QStringLiteral("#"),    QStringLiteral("x"),    QStringLiteral("X"),
                                    QStringLiteral(";"),    QStringLiteral(";"),    QStringLiteral(" "),
                                    QStringLiteral("\n"),   QStringLiteral("\t"),   QStringLiteral("<"),
                                    QString::fromUtf8("€"), QString::fromUtf8("😀"), QStringLiteral("\r"),
                                    QStringLiteral("0"),    QStringLiteral("9"),    QStringLiteral("1"),
                                    QStringLiteral("a"),    QStringLiteral("F"),    QStringLiteral("D8")};
        QStringList inputs;
        for (int n = 0; n < 20000; ++n) {
            QString s;
            const int count = 1 + rng.bounded(12);
            for (int k = 0; k < count; ++k) {
                // Four parts in ten are the start of a real name, one in ten is a number and the
                // other half come from pieces.
                const int kind = rng.bounded(10);
                if (kind < 4) {
                    // A prefix of a real name, maybe with its semicolon.
                    const HtmlEntity& e = HTML_ENTITIES[rng.bounded(HTML_ENTITY_COUNT)];
                    // The length runs from 1 to the full name, so a semicolon at its end is
                    // included at times.
                    s += QString::fromLatin1(e.name, 1 + rng.bounded(e.length));
                } else if (kind < 5) {
                    // Numbers go up to 0x11FFFF, past the last code point 0x10FFFF. They become
                    // references only when "&#", or "&#" and "x", happen to come before them.
                    s += QString::number(rng.bounded(0x120000), rng.bounded(2) ? 10 : 16);
                } else {
                    s += pieces[rng.bounded(pieces.size())];
                }
            }
            inputs << s;
        }
        const QString diff = _first_difference(inputs);
        QVERIFY2(diff.isEmpty(), qPrintable(diff + QStringLiteral(" (OSTREL_TEST_SEED=") +
                                            QString::number(seed) + QLatin1Char(')')));
    }
};

QTEST_GUILESS_MAIN(TestXmlUnescape)
#include "test_xml_unescape.moc"
