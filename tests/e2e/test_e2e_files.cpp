// The real program under the test command's X server, files window end to
// end: the files hotkey, a real drag and drop from a second X client, the
// click-to-choose dialog, the label as the program exposes it to assistive
// technology, the two requests a local fake Gemini endpoint records, and the
// conversation log.
//
// The label is read over AT-SPI from a D-Bus daemon of the test's own, which
// serves the program as its session bus and as its accessibility bus (named
// on the root window, where Qt looks for it). That bus has no service files,
// so no credential store can start on it: the program uses the file's key.
#include "files/office/office_extract.h"
#include "tests/e2e/a11y_rig.h"
#include "tests/e2e/e2e_rig.h"

#include <QDir>
#include <QRect>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>

using namespace ostrel::e2e;
using json = nlohmann::json;

namespace {

// Written to the configuration file; on a bus without a credential store the program has to take
// it from there.
const char* const KEY = "e2e-files-key";
const char* const ANSWER_ONE = "The notes greet, the document has tables.";
const char* const ANSWER_TWO = "Only the question came this time.";
const char* const QUESTION_ONE = "what is in these files?";
const char* const QUESTION_TWO = "and the picture?";
const char* const DOCX = "blk-paras-and-tables.docx";
// This text and SEPARATOR are compared to the letter as part of the first request, so a change of
// the program's wording must be made here too.
const char* const HEAD =
    "Below is the content of files the user attached. Answer the question at the end, in English.\n\n";
const char* const SEPARATOR = "\n\n===== The question =====\n";
// Covers x and y from 100 to 299, clear of the files window, which the test moves to x = 800.
const QRect DRAG_SOURCE(100, 100, 200, 200);

} // namespace

// Runs a single long slot, as the second question only has a meaning after the first. The
// processes and the bus are members so that cleanupTestCase() can end them after a failed check as
// well.
class TestE2eFiles final : public QObject
{
    Q_OBJECT

private:
    Sandbox run;
    QProcess drag_source;
    AccessibilityBus a11y;

    // Serves both to find the window over AT-SPI and to build the prefix of the log lines.
    static constexpr const char* TITLE = "Ostrel - Ask About Files";

    // The drop zone, the files label and the question input of the files
    // window, in the order the window made them.
    struct Parts
    {
        // Each stays empty while its widget cannot be found, so callers can poll until it appears.
        std::optional<Node> zone, label, input;
    };

    // Searches the window's direct children anew on each call, so the result follows the window as
    // it opens and changes. The drop zone is known by its text, the files label by its place right
    // after the zone, and the input by being the second child with the role "text".
    Parts parts()
    {
        Parts p;
        const QList<Node> kids = a11y->window_children(QLatin1String(TITLE));
        int texts = 0;
        for (int i = 0; i < kids.size(); ++i) {
            const QString role = a11y->role(kids[i]);
            // The counter moves only for children with the role "text", as && stops before ++texts
            // for the others.
            if (role == QLatin1String("text") && ++texts == 2)
                p.input = kids[i];
            // The role is tested first, so the name is asked over the bus only for labels.
            if (role == QLatin1String("label") &&
                a11y->name(kids[i]).startsWith(QLatin1String("Drag files or folders here"))) {
                p.zone = kids[i];
                // Taken by position because its own text changes with the files: "No files loaded
                // yet." at first, "Loaded 2 files: ..." later.
                if (i + 1 < kids.size())
                    p.label = kids[i + 1];
            }
        }
        return p;
    }

    // Gives an empty string while there is no label, so a polling comparison goes on instead of
    // reading an empty optional.
    QString label_text()
    {
        const Parts p = parts();
        return p.label ? plain(a11y->name(*p.label)) : QString();
    }

    // A missing node gives (0, 0), which the wait for a zone beyond x = 800 takes as not there
    // yet.
    QPoint centre_of(const std::optional<Node>& node)
    {
        return node ? a11y->extents(*node).center() : QPoint();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = cannot_drive())
            QSKIP(why);
        // Absent test data only skips the test, while an absent program fails it below.
        if (!QFileInfo::exists(env("OSTREL_SOURCE_DIR") +
                               QStringLiteral("/../shared/corpus/office/python-docx/") + QLatin1String(DOCX)))
            QSKIP("the shared Office corpus is not here");
        for (const char* v : {"OSTREL_E2E_PROGRAM", "OSTREL_E2E_FAKE_PROVIDER", "OSTREL_E2E_DRAG_SOURCE"})
            QVERIFY2(QFile::exists(env(v)), v);
        QVERIFY(run.valid());
    }

    void cleanupTestCase()
    {
        // The bus goes last, so that the program does not lose it while running. stop_process()
        // returns at once for a process that never started.
        stop_process(drag_source);
        run.stop();
        a11y.stop();
    }

    void drop_pick_ask_twice()
    {
        // The files: a text file, a real Word document, a PNG, a PDF over the limit.
        const QString files = run.path(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(files));
        const QString notes = files + QStringLiteral("/notes.txt");
        const QString docx = files + QLatin1Char('/') + QLatin1String(DOCX);
        const QString png = files + QStringLiteral("/photo.png");
        const QString pdf = files + QStringLiteral("/big.pdf");
        // The closing newline counts: it comes back in the text expected of the first request.
        QVERIFY(write_file(notes, "Hello from the notes.\n"));
        QVERIFY(QFile::copy(env("OSTREL_SOURCE_DIR") +
                                QStringLiteral("/../shared/corpus/office/python-docx/") + QLatin1String(DOCX),
                            docx));
        // Only the signature is real; 300 filler bytes follow. The request must carry these 308
        // bytes as they are, so decoding and encoding the picture again would fail the test.
        const QByteArray png_bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
        QVERIFY(write_file(png, png_bytes));
        {
            // resize() stretches the file to 12,000,000 bytes without writing them, above 10 MB
            // whether that means 10,000,000 or 10,485,760. The block closes the file before it is
            // dragged.
            QFile big(pdf);
            QVERIFY(big.open(QIODevice::WriteOnly) && big.write("%PDF-1.4\n") > 0 &&
                    big.resize(12 * 1000 * 1000));
        }
        // The expected text comes from the project's own extractor, so the test proves that the
        // request carries its result, not that the extraction is right. An empty result would
        // leave nothing to compare.
        const std::optional<QString> docx_text = ostrel::extract_docx(docx);
        QVERIFY(docx_text && !docx_text->trimmed().isEmpty());

        // The test's own bus, for the program's session and accessibility.
        QVERIFY2(!a11y.start(run.path(QStringLiteral("bus.conf"))).isEmpty(), "dbus-daemon did not start");
        QVERIFY(a11y->connected());

        const QString& rec = run.records;
        const QString& log_path = run.log_path;
        // Both the port set here and the address of the bus started above go into the environment
        // below, so the program has to start after them.
        QVERIFY(run.start_provider(gemini_answer(ANSWER_ONE)));
        QVERIFY(run.write_config(KEY, Sandbox::Log::on));
        QVERIFY2(run.start_program(run.environment(a11y.address)),
                 "the program did not start or showed no window");
        // A visible window does not mean the program has registered for accessibility, so that is
        // waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(a11y->application().has_value(), 20000);

        // The files hotkey opens the window.
        const QString window_id =
            open_with_hotkey(QStringLiteral("ctrl+alt+f"), QStringLiteral("^Ostrel - Ask About Files$"));
        // An id is needed here because windowmove below is told which window to move.
        QVERIFY2(!window_id.isEmpty(), "ctrl+alt+f never opened the files window");
        // Well away from the drag source.
        run_tool(xdotool(),
                 {QStringLiteral("windowmove"), QStringLiteral("--sync"), window_id, QStringLiteral("800"),
                  QStringLiteral("100")},
                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(parts().zone && parts().label, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(label_text(), QStringLiteral("No files loaded yet."), 10000);
        QPoint zone;
        // Checks the move, whose own result was not looked at: the centre passes 800 only when the
        // window has arrived. The point is kept for the drop and the later click, so the window
        // must stay in place.
        QTRY_VERIFY_WITH_TIMEOUT((zone = centre_of(parts().zone)).x() > 800, 10000);

        // A real drag from another program: XDND between two X clients.
        drag_source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Position and size come first, then the paths to drag, the oversized PDF among them.
        drag_source.start(env("OSTREL_E2E_DRAG_SOURCE"),
                          {QString::number(DRAG_SOURCE.x()), QString::number(DRAG_SOURCE.y()),
                           QString::number(DRAG_SOURCE.width()), QString::number(DRAG_SOURCE.height()), notes,
                           docx, pdf});
        QVERIFY(drag_source.waitForStarted(5000));
        QByteArray said;
        // Output may come in pieces, so it is gathered until the word is whole. The drag source
        // prints it on its first paint; a button pressed earlier could miss the window.
        QTRY_VERIFY_WITH_TIMEOUT((said += drag_source.readAllStandardOutput()).contains("ready"), 10000);
        const QPoint from = DRAG_SOURCE.center();
        const auto num = [](int v) { return QString::number(v); };
        // From (199, 199) the first move goes 15 pixels each way, 30 in Manhattan length, beyond
        // Qt's usual start distance of 10. The drag then goes halfway, stops 10 pixels short of
        // the zone and ends on it. The pauses let the two programs exchange their XDND messages,
        // and the last one lets the target answer before the release. drag() has a single stop on
        // the way, so the steps are spelled out here.
        QVERIFY(!run_tool(xdotool(),
                          {QStringLiteral("mousemove"),
                           num(from.x()),
                           num(from.y()),
                           QStringLiteral("sleep"),
                           QStringLiteral("0.3"),
                           QStringLiteral("mousedown"),
                           QStringLiteral("1"),
                           QStringLiteral("sleep"),
                           QStringLiteral("0.1"),
                           QStringLiteral("mousemove"),
                           num(from.x() + 15),
                           num(from.y() + 15),
                           QStringLiteral("sleep"),
                           QStringLiteral("0.2"),
                           QStringLiteral("mousemove"),
                           num((from.x() + zone.x()) / 2),
                           num(zone.y()),
                           QStringLiteral("sleep"),
                           QStringLiteral("0.2"),
                           QStringLiteral("mousemove"),
                           num(zone.x() - 10),
                           num(zone.y()),
                           QStringLiteral("sleep"),
                           QStringLiteral("0.2"),
                           QStringLiteral("mousemove"),
                           num(zone.x()),
                           num(zone.y()),
                           QStringLiteral("sleep"),
                           QStringLiteral("0.4"),
                           QStringLiteral("mouseup"),
                           QStringLiteral("1")},
                          20000)
                     .isNull());
        // The names keep the order of the drop, and the refused file gets a line of its own with
        // the reason.
        QTRY_COMPARE_WITH_TIMEOUT(label_text(),
                                  QStringLiteral("Loaded 2 files: notes.txt, ") + QLatin1String(DOCX) +
                                      QStringLiteral("\nSkipped: big.pdf (PDF larger than 10MB)"),
                                  20000);

        // The click-to-choose dialog adds the picture; this drop skipped nothing.
        QVERIFY(click_at(zone));
        QTRY_VERIFY_WITH_TIMEOUT(!visible_window(QStringLiteral("^Choose files$")).isEmpty(), 10000);
        // A visible title does not mean that the dialog has the keyboard focus yet, and keys typed
        // too early would go elsewhere.
        QTest::qWait(500);
        QVERIFY(type_and_enter(png));
        // The picture joins the two files already loaded. The whole text is compared, so a
        // leftover "Skipped" line would fail.
        QTRY_COMPARE_WITH_TIMEOUT(label_text(),
                                  QStringLiteral("Loaded 3 files: notes.txt, ") + QLatin1String(DOCX) +
                                      QStringLiteral(", photo.png (image)"),
                                  20000);

        // The first question carries every loaded file, the names of the
        // attachments staying here.
        QVERIFY(click_at(centre_of(parts().input)));
        QVERIFY(type_and_enter(QLatin1String(QUESTION_ONE)));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(rec + QStringLiteral("/request-0001.json")),
                                  "the first question never reached the fake provider", 30000);
        const json first = request_body(rec, 1);
        QVERIFY(first.is_object() && first.contains("contents"));
        QCOMPARE(int(first["contents"].size()), 1);
        const json& parts1 = first["contents"][0]["parts"];
        // One text part holds both documents and the question; the picture is a part of its own.
        QCOMPARE(int(parts1.size()), 2);
        // The notes end in a newline and "\n\n" follows, so three newlines stand before the next
        // file's heading. SEPARATOR directly follows the document's text.
        const QString expected_text = QLatin1String(HEAD) + QStringLiteral("===== File: notes.txt =====\n") +
                                      QStringLiteral("Hello from the notes.\n") + QStringLiteral("\n\n") +
                                      QStringLiteral("===== File: ") + QLatin1String(DOCX) +
                                      QStringLiteral(" =====\n") + *docx_text + QLatin1String(SEPARATOR) +
                                      QLatin1String(QUESTION_ONE);
        QCOMPARE(QString::fromStdString(parts1[0].value("text", "")), expected_text);
        QCOMPARE(QString::fromStdString(parts1[1]["inline_data"].value("mime_type", "")),
                 QStringLiteral("image/png"));
        QCOMPARE(
            QByteArray::fromBase64(QByteArray::fromStdString(parts1[1]["inline_data"].value("data", ""))),
            png_bytes);
        // Looks through the raw body, so the name would be found wherever it stood. The names of
        // the text files do go out, in their headings.
        QVERIFY(!read_file(QStringLiteral("%1/request-0001.body").arg(rec)).contains("photo.png"));

        // The answer arrives; the second question goes out alone.
        QTRY_COMPARE_WITH_TIMEOUT(log_lines(log_path).size(), 1, 30000);
        // Replaced only after the first answer is in the log, so that the first question cannot
        // receive the second answer.
        QVERIFY(write_file(run.response, gemini_answer(ANSWER_TWO)));
        QVERIFY(click_at(centre_of(parts().input)));
        QVERIFY(type_and_enter(QLatin1String(QUESTION_TWO)));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(rec + QStringLiteral("/request-0002.json")),
                                  "the second question never reached the fake provider", 30000);
        const json second = request_body(rec, 2);
        const json& contents = second["contents"];
        QCOMPARE(int(contents.size()), 3);
        // The files do travel again, but as the unchanged first turn of the conversation.
        QCOMPARE(contents[0], first["contents"][0]);
        QCOMPARE(QString::fromStdString(contents[1].value("role", "")), QStringLiteral("model"));
        QCOMPARE(QString::fromStdString(contents[1]["parts"][0].value("text", "")),
                 QLatin1String(ANSWER_ONE));
        QCOMPARE(QString::fromStdString(contents[2].value("role", "")), QStringLiteral("user"));
        // A single part shows that neither the picture nor the files' text was attached to this
        // question again.
        QCOMPARE(int(contents[2]["parts"].size()), 1);
        QCOMPARE(QString::fromStdString(contents[2]["parts"][0].value("text", "")),
                 QLatin1String(QUESTION_TWO));

        // The log holds the answers and no question line.
        QTRY_COMPARE_WITH_TIMEOUT(log_lines(log_path).size(), 2, 30000);
        const QString head = QStringLiteral("[") + QLatin1String(TITLE) + QStringLiteral("] ");
        // The outer parentheses are needed: without them the preprocessor would split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(log_lines(log_path),
                 (QStringList{head + QStringLiteral("Answer: ") + QLatin1String(ANSWER_ONE),
                              head + QStringLiteral("Answer: ") + QLatin1String(ANSWER_TWO)}));
        // The program must have outlived the whole exchange, not merely have written its log.
        QVERIFY(run.program.state() == QProcess::Running);
    }
};

// Creates the application object whose event loop runs during the QTRY waits and wait_until().
QTEST_MAIN(TestE2eFiles)
#include "test_e2e_files.moc"
