// The chat window base and the explain window, offscreen. An unknown provider
// key answers at once without a request, which keeps these tests fast; the
// answer still travels through a worker thread and a queued signal, so until
// the event loop runs the request is in flight.
#include "ai/ai_worker.h"
#include "core/config.h"
#include "core/i18n.h"
#include "screen/media_archive.h"
#include "screen/result_window.h"
#include "tests/support/log_lines.h"
#include "tests/support/system_paths.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace ostrel;
using ostrel::test::log_lines;

namespace {

// Drives the explain window and a recording subclass through whole question-and-answer rounds and
// compares transcript, history, clipboard and log with exact expected texts. A round starts with
// start_new, send_followup or run_worker, which leaves a worker in flight; the test then turns the
// event loop with a QTRY macro until the answer has been handled, and reads the results. Checks
// placed before that wait look at the busy state on purpose, so moving them behind it changes what
// they test. The release and start-over tests interrupt a round at chosen points and check where
// the late answer ends up.
const QString NO_PROVIDER = QStringLiteral("none");
// Kept as Base64 text because that is one of the forms start_new takes; the tests use toLatin1()
// for the bytes form and decode it to compare with the archived file.
const QString PNG_B64 = QStringLiteral(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

// A file that cannot be opened reads as empty, so a missing archive file fails the caller's
// comparison with the picture's bytes.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both parts are asked for because an enabled input alone does not prove that the request is over:
// ignored_questions enables it again while the worker is still running.
bool idle(const ChatWindowBase& w)
{
    return !w.worker_running() && w.input->isEnabled();
}

// The copy buttons are found by their visible label, so the text passed in must match the language
// the window was built in. The Hebrew labels used below rely on init() having run. No match gives
// null.
QPushButton* button(QWidget& w, const QString& text)
{
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A later window's kind of change: its own question and answer handlers.
class Recording final : public ChatWindowBase
{
public:
    // The base has already made the chat and both rows but leaves their order in the layout to the
    // subclass, so a subclass that adds nothing to lay shows none of them.
    Recording() : ChatWindowBase(NO_PROVIDER, QString(), QStringLiteral("rec"))
    {
        lay->addWidget(chat);
        lay->addLayout(input_row);
        lay->addLayout(bottom_row);
    }
    // Counts before handing over, so a call is counted even if the base then ignores the question.
    // The base call is what really sends it.
    void send_followup() override
    {
        ++questions;
        ChatWindowBase::send_followup();
    }
    // Keeps the text first and then lets the base do its usual handling in the same call, so once
    // a waiting test sees the list grow, the base handler has finished too.
    void on_answer(const QString& text) override
    {
        answers << text;
        ChatWindowBase::on_answer(text);
    }
    int questions = 0;
    // Answers in order of arrival; its size tells a dropped answer from one that was delivered and
    // later overwritten on screen.
    QStringList answers;
};

} // namespace

// Qt Test runs each private slot as a test and pairs a slot ending in _data with the slot of the
// same name, so the two must be renamed together.
class TestChatWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row. The language is global, so without this a row
    // that switches to English would change the labels and texts that the next one expects.
    void init() { set_language(QStringLiteral("he")); }

    // Looks at a window that has not been asked anything yet, so no event loop is needed here.
    void built_as_laid_out()
    {
        ResultWindow w(NO_PROVIDER, QString());
        QCOMPARE(w.windowTitle(), QStringLiteral("אוסטרל - הסבר"));
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.isWindow());
        QCOMPARE(w.size(), QSize(500, 460));
        QVERIFY(w.chat->isReadOnly());
        QCOMPARE(w.send_btn->objectName(), QStringLiteral("primary"));
        QCOMPARE(w.send_btn->text(), QStringLiteral("שלח"));
        QCOMPARE(w.input->placeholderText(), QStringLiteral("שאל שאלה..."));
        // Pinning the count as well as the positions makes an extra item at the end of the layout
        // fail too.
        QCOMPARE(w.lay->count(), 4);
        QCOMPARE(w.lay->itemAt(0)->widget(), w.chat);
        QCOMPARE(w.lay->itemAt(1)->layout(), w.input_row);
        QCOMPARE(w.lay->itemAt(2)->layout(), w.bottom_row);
        QCOMPARE(w.lay->itemAt(3)->widget(), w.credit);
        QCOMPARE(w.input_row->itemAt(0)->widget(), w.input);
        QCOMPARE(w.input_row->itemAt(1)->widget(), w.send_btn);
        QCOMPARE(qobject_cast<QPushButton*>(w.bottom_row->itemAt(0)->widget())->text(),
                 QStringLiteral("העתק הכל"));
        QCOMPARE(qobject_cast<QPushButton*>(w.bottom_row->itemAt(1)->widget())->text(),
                 QStringLiteral("העתק תשובה אחרונה"));
        QCOMPARE(w.credit->styleSheet(), QStringLiteral("color: gray; font-size: 10px;"));
        QVERIFY(w.credit->openExternalLinks());
        QVERIFY(w.credit->text().contains(QLatin1String("href=")));
        // Before the first question there is no worker, but the history already exists and is
        // empty, so it can be read without a null check from the start.
        QVERIFY(!w.worker);
        QVERIFY(w.history && w.history->empty());

        // The language is switched before the second window is built, so this checks the direction
        // a new window takes; the first window is not looked at again.
        set_language(QStringLiteral("en"));
        ResultWindow en(NO_PROVIDER, QString());
        QCOMPARE(en.layoutDirection(), Qt::LeftToRight);
    }

    void capture_then_followup_transcript_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        // The empty line before the question comes from the question's own leading newline: the
        // answer ends its line, then "\n>> " adds one more break. The first prompt does not appear
        // at all, so the transcript opens with an answer.
        QTest::newRow("hebrew") << QStringLiteral("he")
                                << QStringLiteral(
                                       "אוסטרל: ספק לא מוכר.\n\n>> אתה: מה זה?\nאוסטרל: ספק לא מוכר.");
        QTest::newRow("english") << QStringLiteral("en")
                                 << QStringLiteral("Ostrel: Unknown provider.\n\n>> You: what is it?\n"
                                                   "Ostrel: Unknown provider.");
    }

    void capture_then_followup_transcript()
    {
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        set_language(lang);
        // The expected English wording comes from a translation table that a build may lack; the
        // row is then skipped instead of failing over texts that are not there.
        if (lang == QLatin1String("en") && !en_has_row(QStringLiteral("חושב...")))
            QSKIP("the English table is not in this build");
        const QString question =
            lang == QLatin1String("en") ? QStringLiteral("what is it?") : QStringLiteral("מה זה?");

        ResultWindow w(NO_PROVIDER, QString());
        // No event loop runs between this call and the wait below, so the queued answer cannot
        // arrive early and the thinking line and disabled widgets are certain to be seen.
        w.start_new(PNG_B64);
        QCOMPARE(w.chat->toPlainText(), t("חושב..."));
        QVERIFY(!w.input->isEnabled());
        QVERIFY(!w.send_btn->isEnabled());
        QTRY_VERIFY(idle(w));
        // Compared with the window's own state instead of plain true, because a widget has the
        // focus only in an active window and offscreen no window becomes active.
        QCOMPARE(w.input->hasFocus(), w.isActiveWindow());

        // The blanks and the tab around the question must be trimmed: the history and the
        // transcript below hold the bare question.
        w.input->setText(QStringLiteral("  ") + question + QStringLiteral(" \t"));
        QTest::keyClick(w.input, Qt::Key_Return);
        QCOMPARE(w.input->text(), QString());
        QVERIFY(w.chat->toPlainText().endsWith(t("חושב...")));
        QVERIFY(!w.send_btn->isEnabled());
        // Being busy blocks only the send button. The copy buttons must stay usable while an
        // answer is awaited, so every other button has to be enabled.
        for (auto* b : w.findChildren<QPushButton*>())
            QCOMPARE(b->isEnabled(), b != w.send_btn);
        QTRY_VERIFY(idle(w));

        QCOMPARE(w.chat->toPlainText(), expected);
        const Conversation& h = *w.history;
        // Two rounds of two messages: the first prompt with the capture, its answer, the
        // follow-up, its answer.
        QCOMPARE(int(h.size()), 4);
        QCOMPARE(h[0].role, QStringLiteral("user"));
        QCOMPARE(h[0].text, FIRST_PROMPT());
        QVERIFY(h[0].images && h[0].images->size() == 1);
        // The history holds the Base64 form of the picture, not the decoded PNG.
        QCOMPARE(h[0].images->at(0).data, PNG_B64.toLatin1());
        QCOMPARE(h[0].images->at(0).mime, QStringLiteral("image/png"));
        QVERIFY(!h[0].images->at(0).name);
        QCOMPARE(h[1].role, QStringLiteral("assistant"));
        QCOMPARE(h[2].role, QStringLiteral("user"));
        QCOMPARE(h[2].text, question);
        // A follow-up has no image list at all. The capture stays with the first message and is
        // not attached again.
        QVERIFY(!h[2].images);
        QCOMPARE(h[3].role, QStringLiteral("assistant"));
        // The provider's failure text is kept as an ordinary assistant message, so it counts as an
        // answer in later rounds as well.
        QCOMPARE(h[3].text, t("ספק לא מוכר."));
    }

    // A question is ignored for two reasons, blank text or a request in flight. In both cases the
    // input keeps what was typed, so nothing is lost.
    void ignored_questions()
    {
        ResultWindow w(NO_PROVIDER, QString());
        w.input->setText(QStringLiteral("   "));
        // Called directly, so the refusal of blank text has to come from send_followup itself and
        // not from a disabled button.
        w.send_followup();
        QCOMPARE(w.input->text(), QStringLiteral("   "));
        QVERIFY(w.history->empty());
        QVERIFY(w.chat->toPlainText().isEmpty());
        QVERIFY(!w.worker);

        // In flight but not busy (a subclass may do that): still one request at a time.
        w.start_new(PNG_B64);
        // Enables the widgets while the worker still runs, so the key and the click below really
        // reach the window. The refusal must therefore depend on the worker and not on the
        // widgets.
        w.set_busy(false);
        w.input->setText(QStringLiteral("שוב"));
        QTest::keyClick(w.input, Qt::Key_Return);
        w.send_btn->click();
        QCOMPARE(w.input->text(), QStringLiteral("שוב"));
        // Only the first prompt is there: neither Return nor the click has added a message.
        QCOMPARE(int(w.history->size()), 1);
        QTRY_VERIFY(!w.worker_running());
        // The running request finishes as usual, so the two refused questions have not disturbed
        // its answer.
        QCOMPARE(int(w.history->size()), 2);
    }

    // The rule behind the rows: find the last thinking text, cut from there to the end, then strip
    // the newlines left at the end but no other blanks.
    void remove_last_thinking_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");
        const QString th = QStringLiteral("חושב...");
        QTest::newRow("only thinking") << QStringList{th} << QString();
        // The four lines are cut at the thinking text, which leaves "a" and a newline; stripping
        // that newline gives "a".
        QTest::newRow("lines after go too")
            << QStringList{QStringLiteral("a"), th, QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("a");
        // The search goes from the end, so the earlier thinking text survives together with the x
        // after it.
        QTest::newRow("last of two") << QStringList{th, QStringLiteral("x"), th}
                                     << QStringLiteral("חושב...\nx");
        // Before the cut point stand "a", two spaces and three newlines. All three newlines go and
        // the two spaces stay, so a general trim would fail this row.
        QTest::newRow("newlines stripped, blanks kept")
            << QStringList{QStringLiteral("a  "), QString(), QString(), th} << QStringLiteral("a  ");
        // The cut starts at the text itself and not at the start of its line, so "b" and its space
        // remain.
        QTest::newRow("inside a line")
            << QStringList{QStringLiteral("a"), QStringLiteral("b חושב... c")} << QStringLiteral("a\nb ");
        QTest::newRow("breaks inside appended texts")
            << QStringList{QStringLiteral("a\nb"), QStringLiteral("\n"), th, QStringLiteral("c\nd")}
            << QStringLiteral("a\nb");
        // A Unicode line separator counts as a line break too: it is stripped like a newline,
        // leaving only "a".
        QTest::newRow("line separator before it")
            << QStringList{QStringLiteral("a") + QChar(QChar::LineSeparator) + th} << QStringLiteral("a");
        QTest::newRow("tag-like text stays as it came")
            << QStringList{QStringLiteral("<b>bold</b>"), th} << QStringLiteral("<b>bold</b>");
        // With the language set to Hebrew the English wording is ordinary text, so nothing is
        // found and nothing is cut.
        QTest::newRow("none") << QStringList{QStringLiteral("a"), QStringLiteral("Thinking...")}
                              << QStringLiteral("a\nThinking...");
    }

    // No request is made; the transcript is built by hand, which allows line orders that a normal
    // round would not produce.
    void remove_last_thinking()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        ResultWindow w(NO_PROVIDER, QString());
        for (const QString& line : lines)
            w.append_line(line);
        w.remove_last_thinking();
        QCOMPARE(w.chat->toPlainText(), expected);
    }

    // Answers often quote code: whatever looks like markup is shown and
    // copied exactly as it came, questions included.
    void transcript_is_plain_text_data()
    {
        QTest::addColumn<QStringList>("lines");
        const auto u = [](const char* text) { return QString::fromUtf8(text); };
        // QTextEdit::append guesses whether a text is rich, and a tag before the first line break
        // is enough for that guess. This row fails if lines are handed to it unguarded.
        QTest::newRow("a tag in the first line")
            << QStringList{u("Ostrel: The line <div class=\"x\"> opens a box\nand </div> closes it.")};
        QTest::newRow("markup after plain paragraphs") << QStringList{
            u("Ostrel: first"), u("\n>> You: what is <b>?"), u("Ostrel: <b>bold</b> &amp; <i>")};
        QTest::newRow("a whole page") << QStringList{u("<!DOCTYPE html><html><body><p>hi</p></body></html>")};
        // Entities must not be decoded, and the no-break space must survive copying although
        // toPlainText() does not keep it.
        QTest::newRow("entities and no-break spaces")
            << QStringList{u("&lt;tag&gt; &nbsp; a\u00a0b"), u("  indented\ttab")};
        QTest::newRow("empty and blank lines") << QStringList{u("a"), QString(), u("  "), u("b")};
    }

    void transcript_is_plain_text()
    {
        QFETCH(QStringList, lines);
        ResultWindow w(NO_PROVIDER, QString());
        for (const QString& line : lines)
            w.append_line(line);
        // One newline between lines and none after the last is what append_line must produce, also
        // for empty lines.
        const QString expected = lines.join(QLatin1Char('\n'));
        // QTextEdit::toPlainText() turns no-break spaces into plain ones, so the expected text is
        // changed the same way here. The clipboard is compared with the unchanged text, so the
        // copy button cannot simply use toPlainText().
        QCOMPARE(w.chat->toPlainText(), QString(expected).replace(QChar(0xa0), QLatin1Char(' ')));
        button(w, QStringLiteral("העתק הכל"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    void question_with_markup_is_shown_as_typed()
    {
        Recording w;
        w.input->setText(QStringLiteral("what does <script>alert(1)</script> do?"));
        w.send_followup();
        QTRY_VERIFY(idle(w));
        button(w, QStringLiteral("העתק הכל"))->click();
        // The question's leading newline is there even when it opens the transcript, so the copied
        // text starts with an empty line.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("\n>> אתה: what does <script>alert(1)</script> do?\nאוסטרל: ספק לא מוכר."));
    }

    void copy_buttons()
    {
        ResultWindow w(NO_PROVIDER, QString());
        QClipboard* clip = QGuiApplication::clipboard();
        // A known text on the clipboard shows that the button left it alone: while the first
        // request runs there is no assistant message to copy.
        clip->setText(QStringLiteral("sentinel"));
        w.start_new(PNG_B64);
        button(w, QStringLiteral("העתק תשובה אחרונה"))->click();
        QCOMPARE(clip->text(), QStringLiteral("sentinel"));

        QTRY_VERIFY(idle(w));
        // These messages go into the history only, not onto the screen, which lets the two buttons
        // be told apart: the last answer is taken from the history, the full copy from the
        // transcript.
        w.history->push_back(HistoryMessage{QStringLiteral("user"), QStringLiteral("q"), std::nullopt});
        w.history->push_back(
            HistoryMessage{QStringLiteral("assistant"), QStringLiteral("second\nanswer"), {}});
        // Ending on a user message makes the button search backwards for an assistant message
        // instead of taking the last entry.
        w.history->push_back(HistoryMessage{QStringLiteral("user"), QStringLiteral("q2"), std::nullopt});
        button(w, QStringLiteral("העתק תשובה אחרונה"))->click();
        QCOMPARE(clip->text(), QStringLiteral("second\nanswer"));
        button(w, QStringLiteral("העתק הכל"))->click();
        QCOMPARE(clip->text(), QStringLiteral("אוסטרל: ספק לא מוכר."));
    }

    // The Return key, the send button and a direct call must all end in the subclass's handlers,
    // which works only if the base connects its signals to the virtual functions.
    void overrides_run()
    {
        Recording w;
        w.input->setText(QStringLiteral("q"));
        QTest::keyClick(w.input, Qt::Key_Return);
        QCOMPARE(w.questions, 1);
        QTRY_COMPARE(w.answers, QStringList{QStringLiteral("ספק לא מוכר.")});
        w.input->setText(QStringLiteral("q2"));
        w.send_btn->click();
        QCOMPARE(w.questions, 2);
        QTRY_COMPARE(w.answers.size(), 2);
        // Lines a subclass added after the thinking text went with it.
        w.input->setText(QStringLiteral("q3"));
        w.send_followup();
        w.append_line(QStringLiteral("extra"));
        QTRY_COMPARE(w.answers.size(), 3);
        QVERIFY(!w.chat->toPlainText().contains(QLatin1String("extra")));
    }

    void capture_log_and_archive_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<bool>("media");
        // The capture handed over as Base64 text, as Base64 bytes, or as
        // those bytes with the PNG itself (what the capture route does).
        QTest::addColumn<QString>("form");
        // Three forms by three switch settings give nine rows. The rows with the log off keep the
        // archive on, to show that the archive switch alone writes nothing.
        for (const char* form : {"text", "bytes", "bytes and png"}) {
            const QString f = QString::fromLatin1(form);
            QTest::newRow(qPrintable(QStringLiteral("log off, ") + f)) << false << true << f;
            QTest::newRow(qPrintable(QStringLiteral("log on, archive off, ") + f)) << true << false << f;
            QTest::newRow(qPrintable(QStringLiteral("both on, ") + f)) << true << true << f;
        }
    }

    void capture_log_and_archive()
    {
        QFETCH(bool, log);
        QFETCH(bool, media);
        QFETCH(QString, form);
        QTemporaryDir dir;
        // The window gets a pointer to this object, so it is declared before the window and thus
        // destroyed after it.
        AppConfig cfg;
        cfg.set_flag(KEY_LOG_ENABLED, log);
        cfg.set_flag(KEY_LOG_MEDIA, media);
        cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log.txt")));
        ResultWindow w(NO_PROVIDER, QString(), &cfg);
        const QByteArray base64 = PNG_B64.toLatin1();
        if (form == QLatin1String("text"))
            w.start_new(PNG_B64);
        else if (form == QLatin1String("bytes"))
            w.start_new(base64);
        else
            w.start_new(base64, QByteArray::fromBase64(base64));
        // Whatever form the capture came in, the history must hold the same Base64 bytes.
        QCOMPARE(w.history->front().images->front().data, base64);
        QTRY_VERIFY(idle(w));
        w.input->setText(QStringLiteral(" q "));
        w.send_followup();
        QTRY_VERIFY(idle(w));

        const QStringList lines = log_lines(cfg.log_path());
        // With the log off the folder must stay empty: no log file and no archive folder either.
        if (!log) {
            QVERIFY(QDir(dir.path()).isEmpty());
            return;
        }
        // One line each for capture, answer, question and answer, headed by the window title. The
        // question " q " is logged trimmed.
        QCOMPARE(lines.size(), 4);
        const QString capture_head = QStringLiteral("[אוסטרל - הסבר] צילום: ");
        QVERIFY(lines[0].startsWith(capture_head));
        const QString capture = lines[0].mid(capture_head.size());
        QCOMPARE(lines[1], QStringLiteral("[אוסטרל - הסבר] תשובה: ספק לא מוכר."));
        QCOMPARE(lines[2], QStringLiteral("[אוסטרל - הסבר] שאלה: q"));
        QCOMPARE(lines[3], QStringLiteral("[אוסטרל - הסבר] תשובה: ספק לא מוכר."));
        // Without the archive the capture line carries a fixed description instead of a file name,
        // and the archive folder is not even created.
        if (!media) {
            QCOMPARE(capture, QStringLiteral("צילום אזור מסך חדש"));
            QVERIFY(!QDir(_media_root(cfg)).exists());
            return;
        }
        // The real clock is used here, so only the shape can be checked: a day folder, then the
        // time and the name, such as 2025-03-14/09-05-07_capture.png.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d/\\d\\d-\\d\\d-\\d\\d_capture\\.png$"))
                .match(capture)
                .hasMatch(),
            qPrintable(capture));
        // The logged name is relative to the archive folder, and the file there holds the decoded
        // picture and not its Base64 form.
        QCOMPARE(read_all(QDir(_media_root(cfg)).filePath(capture)),
                 QByteArray::fromBase64(PNG_B64.toLatin1()));
    }

    void start_over_leaves_the_old_list()
    {
        ResultWindow w(NO_PROVIDER, QString());
        w.start_new(PNG_B64);
        // This second shared pointer keeps the old list alive once the window lets go of it, so
        // that its size can still be checked.
        const ConversationPtr first = w.history;
        QTRY_VERIFY(idle(w));
        w.start_new(PNG_B64);
        QVERIFY(w.history != first);
        QCOMPARE(int(first->size()), 2);
        // The new list has only its prompt so far; its answer must go there and leave the old list
        // at two messages.
        QCOMPARE(int(w.history->size()), 1);
        QTRY_VERIFY(idle(w));
        QCOMPARE(int(first->size()), 2);
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("אוסטרל: ספק לא מוכר."));
    }

    void start_over_mid_request_drops_the_old_answer()
    {
        ResultWindow w(NO_PROVIDER, QString());
        w.start_new(PNG_B64);
        // A QPointer turns null when its object is deleted, so the test can wait for the replaced
        // worker to be freed without owning it.
        QPointer<AIWorker> old_worker = w.worker.data();
        w.start_new(PNG_B64);
        QTRY_VERIFY(idle(w));
        QTRY_VERIFY(old_worker.isNull());
        // One more turn of the event loop delivers whatever is still queued. A late answer from
        // the first request would make the history three messages long.
        QCoreApplication::processEvents();
        QCOMPARE(int(w.history->size()), 2);
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("אוסטרל: ספק לא מוכר."));
    }

    // The old request has already ended when the window starts over, so its
    // answer waits in the event queue: it must still not land in the new
    // conversation.
    void start_over_after_the_old_answer_was_queued()
    {
        // The recording window is used because a wrongly delivered answer has the same text as the
        // right one; only the number of on_answer calls gives it away.
        Recording w;
        w.input->setText(QStringLiteral("first"));
        w.send_followup();
        QPointer<AIWorker> old_worker = w.worker.data();
        // wait() blocks this thread without running its event loop, so afterwards the worker has
        // finished while its answer is still undelivered in the queue.
        QVERIFY(old_worker && old_worker->wait(10000));
        // Starting over as start_new and the files window's clear do.
        w.history = std::make_shared<Conversation>();
        w.history->push_back(HistoryMessage{QStringLiteral("user"), QStringLiteral("second"), std::nullopt});
        w.chat->clear();
        w.append_line(t("חושב..."));
        // Starting the new worker is what must make the old one's queued answer void, since the
        // old answer is delivered only after this point.
        w.run_worker();
        QTRY_VERIFY(idle(w));
        QTRY_VERIFY(old_worker.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(w.answers.size(), 1);
        QCOMPARE(int(w.history->size()), 2);
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("אוסטרל: ספק לא מוכר."));
    }

    // Closing only hides the window, and the window object still takes the answer, shows it and
    // logs it.
    void hidden_window_still_answers()
    {
        QTemporaryDir dir;
        AppConfig cfg;
        cfg.set_flag(KEY_LOG_ENABLED, true);
        cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log.txt")));
        ResultWindow w(NO_PROVIDER, QString(), &cfg);
        w.show_it();
        w.start_new(PNG_B64);
        w.close();
        QVERIFY(!w.isVisible());
        QTRY_VERIFY(idle(w));
        QCOMPARE(log_lines(cfg.log_path()).size(), 2);
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("אוסטרל: ספק לא מוכר."));
    }

    void show_it_brings_back_a_minimised_window()
    {
        ResultWindow w(NO_PROVIDER, QString());
        w.show_it();
        w.showMinimized();
        QVERIFY(w.isMinimized());
        w.show_it();
        // Not enough by itself, because Qt counts a minimised window as visible; the next check is
        // the one that proves the window was restored.
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }

    void released_mid_request_drops_the_answer()
    {
        QTemporaryDir dir;
        AppConfig cfg;
        cfg.set_flag(KEY_LOG_ENABLED, true);
        cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log.txt")));
        auto* w = new ResultWindow(NO_PROVIDER, QString(), &cfg);
        w->show_it();
        w->start_new(PNG_B64);
        // Taken before the window is deleted, as the worker cannot be reached through it
        // afterwards.
        QPointer<AIWorker> worker = w->worker.data();
        QVERIFY(worker);
        // Once the thread has ended its answer is already queued for the
        // window when the window goes. (The instant answer may come before a
        // spy could connect, so the emission itself is not counted here.)
        QVERIFY(worker->wait(10000));
        // The window goes while its worker's answer is still queued. The worker must not die with
        // it but free itself later, which the null pointer below shows.
        delete w;
        QTRY_VERIFY(worker.isNull()); // the worker ended and freed itself
        QCoreApplication::processEvents();
        const QStringList lines = log_lines(cfg.log_path());
        // Only the capture was logged; the answer was dropped with the window and left no second
        // line.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("צילום")));
    }
};

// Builds a main with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestChatWindow)
#include "test_chat_window.moc"
