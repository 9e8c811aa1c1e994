// The pure rules of the live watch: the tick decision, frame encoding and
// names, the trimming of the conversation and the silence markers.
#include "core/i18n.h"
#include "live/change_detection.h"
#include "live/frames.h"

#include <QImage>
#include <QImageReader>
#include <QtTest>

using namespace ostrel;

namespace {

// A conversation in the notation of a worked example: F<n> a frame (its
// text names it; "*" while it keeps its picture), A<n> an answer, Q<n> a
// typed question, S a silent answer.
void add(Conversation& history, const QString& token)
{
    // Frames and questions are the user's turns; answers and silence are the assistant's. Only a
    // frame gets a picture, and only a frame sets off trimming, so entries added after it stay
    // until the next frame.
    HistoryMessage m;
    m.role = token.startsWith(QLatin1Char('F')) || token.startsWith(QLatin1Char('Q'))
                 ? QStringLiteral("user")
                 : QStringLiteral("assistant");
    m.text = token;
    if (token.startsWith(QLatin1Char('F')))
        m.images = std::vector<Attachment>{Attachment{"AAAA", QStringLiteral("image/jpeg"), std::nullopt}};
    history.push_back(m);
    if (token.startsWith(QLatin1Char('F')))
        trim_history(history);
}

// Turns a history back into the tokens that add() took, so a test can compare two short strings. A
// broken marking rule returns a sentence in place of the tokens, which fails the comparison and
// says what went wrong.
QString notation(const Conversation& history)
{
    // This is the English mark, so the function works only while the language is English, as
    // init() sets it.
    const QString mark = QStringLiteral(" (old frame removed)");
    QStringList out;
    for (const HistoryMessage& m : history) {
        QString text = m.text;
        if (m.images) {
            out << text + QStringLiteral("*");
            continue;
        }
        // Marked exactly once, at the end, and only frames lose pictures.
        if (text.startsWith(QLatin1Char('F'))) {
            // Both conditions are needed: a frame marked twice still ends with the mark, and only
            // the count gives it away.
            if (!text.endsWith(mark) || text.count(QStringLiteral("(old frame removed)")) != 1)
                return QStringLiteral("unmarked or twice marked: ") + text;
            text.chop(mark.size());
        } else if (text.contains(QStringLiteral("removed"))) {
            return QStringLiteral("marked without a picture: ") + text;
        }
        out << text;
    }
    return out.join(QLatin1Char(' '));
}

RegionPixels solid(int w, int h, char value)
{
    return RegionPixels{w, h, QByteArray(w * h * 3, value)};
}

} // namespace

class TestLiveRules final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a test that switches to
    // Hebrew does not affect the next one.
    void init() { set_language(QStringLiteral("en")); }

    void trim_history_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // One answer per frame, the conversation right after each frame.
        const QString frames[] = {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"),
                                  QStringLiteral("F4"), QStringLiteral("F5"), QStringLiteral("F6"),
                                  QStringLiteral("F7"), QStringLiteral("F8"), QStringLiteral("F9")};
        // Builds the script up to frame n and leaves that last frame unanswered: answered(3) is
        // "F1 A1 F2 A2 F3".
        const auto answered = [&](int n) {
            QStringList s;
            for (int i = 0; i < n; ++i) {
                s << frames[i];
                if (i + 1 < n)
                    s << QStringLiteral("A%1").arg(i + 1);
            }
            return s.join(QLatin1Char(' '));
        };
        QTest::newRow("after frame 1") << answered(1) << QStringLiteral("F1*");
        QTest::newRow("after frame 3") << answered(3) << QStringLiteral("F1* A1 F2* A2 F3*");
        // Three pictures are kept. The fourth frame therefore takes the picture from F1, whose
        // text stays with the mark.
        QTest::newRow("after frame 4") << answered(4) << QStringLiteral("F1 A1 F2* A2 F3* A3 F4*");
        QTest::newRow("after frame 7")
            << answered(7) << QStringLiteral("F1 A1 F2 A2 F3 A3 F4 A4 F5* A5 F6* A6 F7*");
        // Eight frames and seven answers make fifteen entries, one over the limit. The first two
        // and the last twelve stay, so F2 falls out while its answer A2 remains.
        QTest::newRow("after frame 8")
            << answered(8) << QStringLiteral("F1 A1 A2 F3 A3 F4 A4 F5 A5 F6* A6 F7* A7 F8*");
        // The fourteen entries left after frame 8 grow by A8 and F9 to sixteen. Keeping two and
        // twelve again drops A2 and F3.
        QTest::newRow("after frame 9")
            << answered(9) << QStringLiteral("F1 A1 A3 F4 A4 F5 A5 F6 A6 F7* A7 F8* A8 F9*");
        // Questions and silent answers count as entries like any other.
        QTest::newRow("questions and silence count")
            << QStringLiteral("F1 S Q1 A1 F2 S F3 Q2 A2 F4 S Q3 A3 F5 S")
            << QStringLiteral("F1 S Q1 A1 F2 S F3* Q2 A2 F4* S Q3 A3 F5* S");
        // The row above ends with fifteen entries, uncut because no frame followed. F6 makes
        // sixteen, and the cut removes Q1 and A1, right behind the first two entries.
        QTest::newRow("a question pushes the cut")
            << QStringLiteral("F1 S Q1 A1 F2 S F3 Q2 A2 F4 S Q3 A3 F5 S F6")
            << QStringLiteral("F1 S F2 S F3 Q2 A2 F4* S Q3 A3 F5* S F6*");
        // Exactly fourteen entries are not cut.
        QTest::newRow("fourteen stay") << QStringLiteral("Q1 A1 Q2 A2 Q3 A3 Q4 A4 Q5 A5 Q6 A6 Q7 F1")
                                       << QStringLiteral("Q1 A1 Q2 A2 Q3 A3 Q4 A4 Q5 A5 Q6 A6 Q7 F1*");
    }

    void trim_history()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Conversation history;
        // Feeding the tokens one at a time trims after each frame, as in a running watch. Old
        // frames thus pass through the trimming repeatedly, which would show a second mark.
        for (const QString& token : script.split(QLatin1Char(' ')))
            add(history, token);
        QCOMPARE(notation(history), expected);
        // Bounded right after a frame; answers and questions may follow.
        if (script.section(QLatin1Char(' '), -1).startsWith(QLatin1Char('F')))
            QVERIFY(history.size() <= size_t(LIVE_MAX_ENTRIES));
    }

    void trim_marks_in_hebrew_once()
    {
        set_language(QStringLiteral("he"));
        Conversation history;
        // Six frames without answers stay under the entry limit, so only pictures are lost. F1
        // loses its picture at F4 and is passed over again at F5 and F6, yet must carry one mark;
        // F4 to F6 keep theirs.
        for (int i = 1; i <= 6; ++i)
            add(history, QStringLiteral("F%1").arg(i));
        QCOMPARE(history[0].text, QStringLiteral("F1 (פריים ישן הוסר)"));
        QCOMPARE(history[2].text, QStringLiteral("F3 (פריים ישן הוסר)"));
        QVERIFY(!history[0].images && history[3].images);
    }

    void encode_frame_sizes_data()
    {
        QTest::addColumn<QSize>("grabbed");
        QTest::addColumn<QSize>("sent");
        // The height follows the width: 1080 * 1024 / 1920 = 576.
        QTest::newRow("full HD is scaled to 1024") << QSize(1920, 1080) << QSize(1024, 576);
        QTest::newRow("narrower stays") << QSize(800, 600) << QSize(800, 600);
        // Only the width is limited; a height of 4000 passes unscaled.
        QTest::newRow("1024 wide, tall, stays") << QSize(1024, 4000) << QSize(1024, 4000);
        // 10 * 1024 / 1025 is about 9.99, so the height has to be rounded; cutting off the
        // fraction would give 9.
        QTest::newRow("1025 wide is scaled") << QSize(1025, 10) << QSize(1024, 10);
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(1, 1);
    }

    void encode_frame_sizes()
    {
        QFETCH(QSize, grabbed);
        QFETCH(QSize, sent);
        const RegionPixels pixels = solid(grabbed.width(), grabbed.height(), char(0x40));
        const EncodedFrame frame = encode_frame(pixels);
        QVERIFY2(!frame.jpeg.isEmpty(), qPrintable(frame.error));
        // A JPEG stream starts with the marker FF D8, and FF opens the marker after it.
        QVERIFY(frame.jpeg.startsWith("\xff\xd8\xff"));
        const QImage image = QImage::fromData(frame.jpeg, "JPG");
        QCOMPARE(image.size(), sent);
        // Quality 75 keeps a flat colour flat.
        QVERIFY(qAbs(qRed(image.pixel(0, 0)) - 0x40) <= 2);
    }

    void encode_frame_reads_the_rows_in_order()
    {
        // Top half red, bottom half blue: the bytes are rows of RGB, top first.
        RegionPixels p{64, 64, QByteArray(64 * 64 * 3, '\0')};
        // Pixel (x, y) starts at byte (y * 64 + x) * 3, with red at offset 0 and blue at offset 2.
        // The first blue byte is that of (0, 32), at 32 * 64 * 3 + 2 = 6146.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                p.rgb[(y * 64 + x) * 3 + (y < 32 ? 0 : 2)] = char(0xff);
        const QImage image = QImage::fromData(encode_frame(p).jpeg, "JPG");
        // Rows 5 and 60 lie well away from the colour border at row 32, and the limits are loose
        // because JPEG does not keep exact values. Swapped channels or rows read bottom first
        // would fail here.
        QVERIFY(qRed(image.pixel(10, 5)) > 200 && qBlue(image.pixel(10, 5)) < 60);
        QVERIFY(qBlue(image.pixel(10, 60)) > 200 && qRed(image.pixel(10, 60)) < 60);

        // A 4x4 picture needs 48 bytes and gets 10. The encoder must return no JPEG for a buffer
        // that does not fit its size.
        QVERIFY(encode_frame(RegionPixels{4, 4, QByteArray(10, 'x')}).jpeg.isEmpty());
    }

    void frame_suffix_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("1") << 1 << QStringLiteral("live_0001.jpg");
        QTest::newRow("7") << 7 << QStringLiteral("live_0007.jpg");
        QTest::newRow("9999") << 9999 << QStringLiteral("live_9999.jpg");
        // Four digits are a minimum, not a limit: a longer number is written out in full.
        QTest::newRow("12345") << 12345 << QStringLiteral("live_12345.jpg");
    }

    void frame_suffix()
    {
        QFETCH(int, number);
        QFETCH(QString, suffix);
        // The namespace is spelled out because the test slot of the same name hides the function
        // inside this class.
        QCOMPARE(ostrel::frame_suffix(number), suffix);
    }

    void is_silence_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("silent");
        const QString he = QStringLiteral("he"), en = QStringLiteral("en");
        QTest::newRow("en [silent]") << en << QStringLiteral("[silent]") << true;
        QTest::newRow("en blank and line break") << en << QStringLiteral(" [silent]\n") << true;
        QTest::newRow("en silent") << en << QStringLiteral("silent") << true;
        // The capital S is accepted only inside the brackets; the bare word must be lower case, as
        // the next row shows.
        QTest::newRow("en [Silent]") << en << QStringLiteral("[Silent]") << true;
        QTest::newRow("en Silent") << en << QStringLiteral("Silent") << false;
        QTest::newRow("en SILENT") << en << QStringLiteral("SILENT") << false;
        QTest::newRow("en [SILENT]") << en << QStringLiteral("[SILENT]") << false;
        QTest::newRow("en full stop") << en << QStringLiteral("[silent].") << false;
        // The languages are not symmetrical: English does not take the Hebrew markers for silence,
        // while Hebrew takes the English ones too.
        QTest::newRow("en Hebrew marker") << en << QStringLiteral("[שקט]") << false;
        QTest::newRow("en Hebrew word") << en << QStringLiteral("שקט") << false;
        QTest::newRow("en in a sentence") << en << QStringLiteral("Nothing new. [silent]") << false;
        // An empty answer is not a silent one; silence has to be stated by a marker.
        QTest::newRow("en empty") << en << QString() << false;
        QTest::newRow("he [שקט]") << he << QStringLiteral("[שקט]") << true;
        QTest::newRow("he שקט") << he << QStringLiteral("\tשקט ") << true;
        QTest::newRow("he [silent]") << he << QStringLiteral("[silent]") << true;
        QTest::newRow("he silent") << he << QStringLiteral("silent") << true;
        QTest::newRow("he [Silent]") << he << QStringLiteral("[Silent]") << true;
        QTest::newRow("he Silent") << he << QStringLiteral("Silent") << false;
        QTest::newRow("he full stop") << he << QStringLiteral("[שקט].") << false;
        QTest::newRow("he a sentence") << he << QStringLiteral("אני חושב... שקט כאן") << false;
    }

    void is_silence()
    {
        QFETCH(QString, lang);
        QFETCH(QString, answer);
        QFETCH(bool, silent);
        // Must come before the call, as the accepted markers depend on the current language.
        set_language(lang);
        QCOMPARE(ostrel::is_silence(answer), silent);
    }

    void decide_tick_compares_whole_pictures()
    {
        // One byte different at the very end is a change; a copy of the same
        // bytes in another buffer is not.
        WatchPictures s;
        QByteArray a(3000, 'a');
        // b shares a's bytes until the write on the next line detaches it, so a stays unchanged.
        QByteArray b = a;
        b[2999] = 'b';
        QCOMPARE(decide_tick(s, a, 0, false), TickOutcome::changed);
        QCOMPARE(decide_tick(s, QByteArray(3000, 'a'), 2000, false), TickOutcome::submit);
        // The caller reports what it sent; the submit outcome above does not do it. From here on,
        // a is the picture that later ones are compared with as already sent.
        s.sent(a);
        QCOMPARE(decide_tick(s, a, 3000, false), TickOutcome::already_seen);
        QCOMPARE(decide_tick(s, b, 4000, false), TickOutcome::changed);
        // b has settled and would be submitted, but the last argument says a request is still
        // running.
        QCOMPARE(decide_tick(s, b, 5000, true), TickOutcome::busy);
        // The screen differs from the previous picture but equals the one sent, so there is
        // nothing to submit. It still counts as a change and restarts the stop clock at 6000.
        QCOMPARE(decide_tick(s, QByteArray(3000, 'a'), 6000, false), TickOutcome::changed_back);
        QCOMPARE(decide_tick(s, a, 8000, true), TickOutcome::already_seen);
        // Exactly 600000 ms after the change at 6000 the watch goes on; one millisecond more, on
        // the next line, ends it. The stop comes even though a request is marked as running.
        QCOMPARE(decide_tick(s, a, 6000 + 600000, true), TickOutcome::already_seen);
        QCOMPARE(decide_tick(s, a, 6000 + 600001, true), TickOutcome::auto_stop);
        // A picture of another size is a change, whatever its bytes.
        QCOMPARE(decide_tick(s, QByteArray(2997, 'a'), 700000, false), TickOutcome::changed);
    }
};

QTEST_MAIN(TestLiveRules)
#include "test_live_rules.moc"
