/*
 * Checks a lossy UTF-8 decoder, which puts U+FFFD in place of invalid bytes, and a strict one,
 * which gives no value for them. A table of chosen sequences states the exact text for each rule,
 * and both decoders must agree wherever the input is valid. Another test decodes one text in
 * pieces cut beside ASCII bytes and expects the result of decoding it whole. Random bytes are then
 * compared with Python's decoder; that test is skipped without Python and can be repeated from its
 * seed.
 */
#include "files/utf8_decode.h"
#include "tests/support/python_batch.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ostrel;

namespace {

QString _fffd(int n)
{
    return QString(n, QChar(0xFFFD));
}

QString _lossy(const QByteArray& b)
{
    // Pointer and size go in together, so a NUL inside the bytes does not end the input.
    return decode_utf8_lossy(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace

class TestUtf8Decode final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lossy");
        QTest::addColumn<bool>("valid");
        const auto row = [](const char* name, const QByteArray& in, const QString& out, bool valid) {
            QTest::newRow(name) << in << out << valid;
        };
        row("empty", QByteArray(), QString(), true);
        row("ASCII longer than a word", QByteArrayLiteral("0123456789abcdefXYZ"),
            QStringLiteral("0123456789abcdefXYZ"), true);
        row("Hebrew", QByteArrayLiteral("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), QString::fromUtf8("שלום"), true);
        // U+1F600 lies outside the basic plane and takes a surrogate pair, so these six bytes
        // become four UTF-16 units.
        row("four bytes", QByteArrayLiteral("a\xf0\x9f\x98\x80z"), QString::fromUtf8("a😀z"), true);
        row("BOM kept", QByteArrayLiteral("\xef\xbb\xbfx"), QString(QChar(0xFEFF)) + QLatin1Char('x'), true);
        // The length 3 is given because the constructor would otherwise stop at the NUL and leave
        // only "a".
        row("NUL kept", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QLatin1Char('b'),
            true);
        row("last code point", QByteArrayLiteral("\xf4\x8f\xbf\xbf"), QString::fromUcs4(U"\U0010FFFF", 1),
            true);
        // One U+FFFD per maximal invalid subpart; Qt gives one per byte.
        row("truncated three-byte", QByteArrayLiteral("\xe2\x82"), _fffd(1), false);
        // E2 82 could still have become a character, so it counts as one subpart; the z ends it
        // and must come through, not be swallowed as the missing third byte.
        row("truncated before ASCII", QByteArrayLiteral("\xe2\x82z"), _fffd(1) + QLatin1Char('z'), false);
        row("truncated four-byte", QByteArrayLiteral("\xf0\x9f\x98"), _fffd(1), false);
        row("lone continuation bytes", QByteArrayLiteral("\x80\xbf"), _fffd(2), false);
        // C0 cannot start a sequence, so it is replaced alone and AF is then a stray continuation
        // byte: two replacements.
        row("overlong two-byte", QByteArrayLiteral("\xc0\xaf"), _fffd(2), false);
        // After E0 the second byte must be A0 to BF. 80 cannot join it, so the three bytes fail
        // one by one.
        row("overlong three-byte", QByteArrayLiteral("\xe0\x80\xaf"), _fffd(3), false);
        // After ED the second byte may go up to 9F only, as A0 would begin the surrogates.
        row("surrogate", QByteArrayLiteral("\xed\xa0\x80"), _fffd(3), false);
        row("past U+10FFFF", QByteArrayLiteral("\xf4\x90\x80\x80"), _fffd(4), false);
        row("F5 and FF", QByteArrayLiteral("\xf5\xff"), _fffd(2), false);
        row("lead then lead", QByteArrayLiteral("\xe2\xd7\xa9"), _fffd(1) + QString::fromUtf8("ש"), false);
        // F1 80 80, E1 80 and C2 are three cut-off sequences in a row, hence three replacements
        // between a and b.
        row("Unicode's table 3-8", QByteArrayLiteral("\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64"),
            QStringLiteral("a") + _fffd(3) + QStringLiteral("b") + _fffd(1) + QStringLiteral("c") + _fffd(2) +
                QStringLiteral("d"),
            false);
    }

    void sequences()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lossy);
        QFETCH(bool, valid);
        QCOMPARE(_lossy(bytes), lossy);
        const auto strict = decode_utf8_strict(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        QCOMPARE(strict.has_value(), valid);
        if (valid)
            QCOMPARE(*strict, lossy);
    }

    void pieces_cut_at_ascii_decode_as_the_whole()
    {
        // An ASCII byte ends an unfinished sequence anyway, so a cut beside one cannot change the
        // result. The ten bytes give nine units: one for E2, four for the next four bytes, one for
        // F0 9F and three for the rest.
        const QByteArray whole = QByteArrayLiteral("\xe2<\x82\xac>\xf0\x9f<\x98\x80");
        // One unit per input byte is room enough, since UTF-8 never decodes to more UTF-16 units
        // than it has bytes. The surplus is cut off once n is known.
        QString pieces(whole.size(), QChar());
        std::size_t n = 0;
        for (const auto& [from, to] : {std::pair{0, 1}, {1, 5}, {5, 7}, {7, 10}})
            n += decode_utf8_lossy_into(whole.constData() + from, static_cast<std::size_t>(to - from),
                                        reinterpret_cast<char16_t*>(pieces.data()) + n);
        pieces.truncate(static_cast<int>(n));
        QCOMPARE(pieces, _lossy(whole));
    }

    void random_bytes_as_python_decodes_them()
    {
        if (!test::python_available())
            QSKIP("python3 is not installed");
        const quint32 seed = qEnvironmentVariableIsSet("OSTREL_TEST_SEED")
                                 ? qEnvironmentVariableIntValue("OSTREL_TEST_SEED")
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        // Mostly the bytes where the rules live: leads, continuations, limits.
        const QByteArray interesting = QByteArrayLiteral("a\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0"
                                                         "\xe1\xec\xed\xee\xef\xf0\xf1\xf3\xf4\xf5\xfe\xff");
        QList<QByteArray> inputs;
        QStringList hex;
        for (int n = 0; n < 20000; ++n) {
            QByteArray b;
            // Lengths run from 0 to 11, so empty input is drawn as well.
            const int len = rng.bounded(12);
            // Three draws in four take a byte from the list above, the fourth any byte at all.
            for (int k = 0; k < len; ++k)
                b += rng.bounded(4) ? interesting[rng.bounded(interesting.size())] : char(rng.bounded(256));
            inputs << b;
            hex << QString::fromLatin1(b.toHex());
        }
        QString error;
        // One Python process handles the whole batch. Each result is a flag for the strict decoder
        // followed by the lossy text as UTF-16 in hex: the byte 61 gives "1" and "6100", so
        // "16100".
        const auto expected = test::run_python_batch(
            QStringLiteral("import json, sys\n"
                           "out = []\n"
                           "for h in json.load(sys.stdin):\n"
                           "    b = bytes.fromhex(h)\n"
                           "    try:\n"
                           "        b.decode('utf-8'); ok = '1'\n"
                           "    except UnicodeDecodeError:\n"
                           "        ok = '0'\n"
                           "    out.append(ok + b.decode('utf-8', 'replace').encode('utf-16-le').hex())\n"
                           "print(json.dumps(out))\n"),
            hex, &error);
        QVERIFY2(expected, qPrintable(error));
        for (int i = 0; i < inputs.size(); ++i) {
            const QByteArray& b = inputs[i];
            const QString ours = _lossy(b);
            // These are the string's units as they lie in memory, two bytes each, which matches
            // Python's utf-16-le on a little-endian machine.
            const QByteArray units(reinterpret_cast<const char*>(ours.utf16()), ours.size() * 2);
            const QString want = expected->at(i).toString();
            const bool strict_ok =
                decode_utf8_strict(b.constData(), static_cast<std::size_t>(b.size())).has_value();
            const QString got = QLatin1String(strict_ok ? "1" : "0") + QString::fromLatin1(units.toHex());
            QVERIFY2(got == want,
                     qPrintable(QStringLiteral("bytes ") + hex[i] + QStringLiteral(" gave ") + got +
                                QStringLiteral(", Python ") + want + QStringLiteral(" (OSTREL_TEST_SEED=") +
                                QString::number(seed) + QLatin1Char(')')));
        }
    }
};

QTEST_GUILESS_MAIN(TestUtf8Decode)
#include "test_utf8_decode.moc"
