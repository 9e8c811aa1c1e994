// The real program under the test command's X server, file-name search end
// to end: search switched on, a tree of named files under a temporary home,
// the first search scanning before it searches, the keyword JSON from a
// local fake Gemini endpoint, the match listed, a rescan's count, and "Add to
// chat" loading the file as a drop would, so that the next question carries
// it. Widgets are read and clicked through AT-SPI.
#include "search/index_db.h"
#include "tests/e2e/a11y_rig.h"
#include "tests/e2e/e2e_rig.h"

#include <QDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

using namespace ostrel::e2e;
using json = nlohmann::json;

namespace {

const char* const KEY = "e2e-search-key";
const char* const TITLE = "Ostrel - Ask About Files";
const char* const QUESTION = "the apartment lease";
const char* const PROMPT =
    "The user is searching for a file on their computer by file name. Translate the request into search "
    "keywords likely to appear in the file name. Return ONLY JSON, no explanations, no markdown, in this "
    "format: {\"keywords\": [\"word1\", \"word2\"], \"extensions\": [\"pdf\", \"docx\"]} (extensions empty "
    "if "
    "not specified). The request: ";
const QByteArray PDF_BYTES =
    QByteArrayLiteral("%PDF-1.4\n% a lease\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");

int scalar(const QString& db, const char* sql)
{
    const ostrel::IndexConnection conn = ostrel::_index_conn_at(db);
    const ostrel::IndexStatement stmt(conn, sql);
    return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : -1;
}

} // namespace

class TestE2eSearch final : public QObject
{
    Q_OBJECT

private:
    Sandbox run;
    AccessibilityBus a11y;

    // The files window's parts, found by role and text in the order they
    // were made (the chat window's own parts first): each line edit is the
    // text just before its button.
    struct Parts
    {
        std::optional<Node> search_input, rescan, status, list, add, files_label, question;
    };

    Parts parts()
    {
        Parts p;
        const QList<Node> kids = a11y->window_children(QLatin1String(TITLE));
        bool after_rescan = false;
        std::optional<Node> last_text;
        for (const Node& kid : kids) {
            const QString role = a11y->role(kid);
            const QString name = a11y->name(kid);
            if (role == QLatin1String("text")) {
                last_text = kid;
            } else if (role == QLatin1String("push button") && name == QLatin1String("Search")) {
                p.search_input = last_text;
            } else if (role == QLatin1String("push button") && name == QLatin1String("Send")) {
                p.question = last_text;
            } else if (role == QLatin1String("push button") && name == QLatin1String("Rescan")) {
                p.rescan = kid;
                after_rescan = true;
                continue;
            } else if (role == QLatin1String("label") && after_rescan) {
                p.status = kid;
            } else if (role == QLatin1String("list")) {
                p.list = kid;
            } else if (role == QLatin1String("label") && (name.startsWith(QLatin1String("No files loaded")) ||
                                                          name.startsWith(QLatin1String("Loaded ")))) {
                p.files_label = kid;
            }
            after_rescan = false;
        }
        // The action buttons sit in a row widget of their own.
        for (const Node& kid : kids)
            for (const Node& inner : a11y->children(kid))
                if (a11y->role(inner) == QLatin1String("push button") &&
                    a11y->name(inner) == QLatin1String("Add to chat"))
                    p.add = inner;
        return p;
    }

    QString text_of(const std::optional<Node>& node) { return node ? plain(a11y->name(*node)) : QString(); }

    QStringList list_items()
    {
        QStringList out;
        if (const std::optional<Node> list = parts().list)
            for (const Node& item : a11y->children(*list))
                out << a11y->name(item);
        return out;
    }

    bool click(const std::optional<Node>& node)
    {
        if (!node)
            return false;
        return click_at(a11y->extents(*node).center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = cannot_drive())
            QSKIP(why);
        for (const char* v : {"OSTREL_E2E_PROGRAM", "OSTREL_E2E_FAKE_PROVIDER"})
            QVERIFY2(QFile::exists(env(v)), v);
        QVERIFY(run.valid());
    }

    void cleanupTestCase()
    {
        run.stop();
        a11y.stop();
    }

    void scan_search_add_to_chat()
    {
        // The home folder the default search folders come from; pruned
        // folders hold files that must not count.
        const QString home = run.path(QStringLiteral("home"));
        const QString lease = home + QStringLiteral("/Documents/contracts/Apartment Lease 2021.pdf");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents/contracts")));
        QVERIFY(write_file(lease, PDF_BYTES));
        QVERIFY(write_file(home + QStringLiteral("/Documents/lease-notes.txt"), "rent is due\n"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Desktop")));
        QVERIFY(write_file(home + QStringLiteral("/Desktop/photo.png"), "png"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Downloads/many")));
        for (int i = 0; i < 1200; ++i)
            QVERIFY(write_file(home + QStringLiteral("/Downloads/many/file-%1.txt").arg(i), "x"));
        for (const char* pruned : {"/Documents/node_modules/lease.pdf", "/Documents/.git/lease.pdf"}) {
            QVERIFY(QDir().mkpath(QFileInfo(home + QLatin1String(pruned)).absolutePath()));
            QVERIFY(write_file(home + QLatin1String(pruned), "no"));
        }
        const int files = 1203;

        QVERIFY2(!a11y.start(run.path(QStringLiteral("bus.conf"))).isEmpty(), "dbus-daemon did not start");
        QVERIFY(a11y->connected());

        const QString& rec = run.records;
        QVERIFY(run.start_provider(gemini_answer(R"({"keywords": ["lease"], "extensions": ["pdf"]})")));
        QVERIFY(run.write_config(KEY, Sandbox::Log::off, {{"search_enabled", true}}));
        const QString db = run.path(QStringLiteral("appdata/ostrel/file_index.db"));
        QVERIFY2(run.start_program(run.environment(a11y.address)),
                 "the program did not start or showed no window");
        QTRY_VERIFY_WITH_TIMEOUT(a11y->application().has_value(), 20000);

        const QString window_id =
            open_with_hotkey(QStringLiteral("ctrl+alt+f"), QStringLiteral("^Ostrel - Ask About Files$"));
        QVERIFY2(!window_id.isEmpty(), "ctrl+alt+f never opened the files window");
        QTRY_VERIFY_WITH_TIMEOUT(parts().search_input && parts().status && parts().rescan && parts().question,
                                 10000);
        QVERIFY(!QFileInfo::exists(db) || scalar(db, "SELECT count(*) FROM meta") <= 0);

        // No index yet: the search scans first, then asks the provider with
        // the same question, and lists the match.
        QVERIFY(click(parts().search_input));
        QVERIFY(type_and_enter(QLatin1String(QUESTION)));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(rec + QStringLiteral("/request-0001.json")),
                                  "the search never reached the fake provider", 60000);
        QCOMPARE(scalar(db, "SELECT count(*) FROM files"), files);
        QCOMPARE(scalar(db, "SELECT count(*) FROM meta WHERE key='last_scan'"), 1);
        const json ask = request_body(rec, 1);
        QCOMPARE(QString::fromStdString(ask["contents"][0]["parts"][0].value("text", "")),
                 QLatin1String(PROMPT) + QLatin1String(QUESTION));
        QTRY_COMPARE_WITH_TIMEOUT(
            text_of(parts().status),
            QStringLiteral("Found 1 files. Select a row - or double-click to open the file:"), 20000);
        const QStringList items = list_items();
        QCOMPARE(items.size(), 1);
        QVERIFY2(items.first().startsWith(QStringLiteral("Apartment Lease 2021.pdf   |   ")) &&
                     items.first().endsWith(QStringLiteral("   |   ") + lease),
                 qPrintable(items.first()));

        // A rescan reports its count, grouped.
        QVERIFY(click(parts().rescan));
        QTRY_COMPARE_WITH_TIMEOUT(text_of(parts().status), QStringLiteral("Index ready: 1,203 files."),
                                  30000);

        // "Add to chat" loads the picked file like a drop.
        QVERIFY(click(std::optional<Node>(a11y->children(*parts().list).value(0))));
        QVERIFY(click(parts().add));
        QTRY_COMPARE_WITH_TIMEOUT(text_of(parts().files_label),
                                  QStringLiteral("Loaded 1 files: Apartment Lease 2021.pdf (PDF)"), 20000);

        // The next question carries it as the first message's attachment.
        QVERIFY(write_file(run.response, gemini_answer("It is a lease.")));
        QVERIFY(click(parts().question));
        QVERIFY(type_and_enter(QStringLiteral("what is this?")));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(rec + QStringLiteral("/request-0002.json")),
                                  "the question never reached the fake provider", 30000);
        const json asked = request_body(rec, 2);
        const json& sent = asked["contents"][0]["parts"];
        QCOMPARE(int(sent.size()), 2);
        QCOMPARE(QString::fromStdString(sent[1]["inline_data"].value("mime_type", "")),
                 QStringLiteral("application/pdf"));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(sent[1]["inline_data"].value("data", ""))),
                 PDF_BYTES);
        QVERIFY(run.program.state() == QProcess::Running);
    }
};

QTEST_MAIN(TestE2eSearch)
#include "test_e2e_search.moc"
