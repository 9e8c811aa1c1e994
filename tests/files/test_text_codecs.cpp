// The strict Windows-1255 table against Qt's own (lenient) codec for every
// assigned byte, and the 23 unassigned bytes refused.

#include "files/text_codecs.h"

#include <QTest>
#include <QTextCodec>

#include <set>

using namespace ostrel;

class TestTextCodecs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windows1255_every_byte()
    {
        // Membership here decides which branch a byte takes below, so adding or removing a value
        // changes the demand on the decoder from refusal to agreement with Qt.
        const std::set<int> unassigned = {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A,
                                          0x9C, 0x9D, 0x9E, 0x9F, 0xCA, 0xD9, 0xDA, 0xDB,
                                          0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF};
        QTextCodec* qt = QTextCodec::codecForName("windows-1255");
        QVERIFY(qt);
        for (int b = 0; b < 256; ++b) {
            // The counter is an int because a char could not reach 256; where char is signed, 0xCA
            // becomes negative here, so the set is searched with b.
            const char byte = char(b);
            const std::optional<QString> ours = decode_windows1255_strict(&byte, 1);
            if (unassigned.count(b)) {
                QVERIFY2(!ours, qPrintable(QString::number(b, 16)));
                continue;
            }
            QVERIFY2(ours, qPrintable(QString::number(b, 16)));
            QCOMPARE(*ours, qt->toUnicode(&byte, 1));
        }
    }

    void windows1255_refuses_whole_text()
    {
        // The first four bytes are assigned and only the last, 0xCA, is not: one bad byte must
        // refuse all five. They are not UTF-8 either, since 0xF9 cannot start a sequence, so the
        // next check expects one Latin-1 character per byte.
        const QByteArray text("\xF9\xEC\xE5\xED\xCA");
        QVERIFY(!decode_windows1255_strict(text.constData(), std::size_t(text.size())));
        QCOMPARE(decode_text_bytes(text), QString::fromLatin1(text));
        QCOMPARE(decode_text_bytes(QByteArray()), QString());
    }
};

QTEST_GUILESS_MAIN(TestTextCodecs)
#include "test_text_codecs.moc"
