// The files window's search section offscreen, on the real index over a
// real temporary tree and the local HTTPS fake provider: the first search
// scans and then searches by itself, the 24-hour rule, one scan and one
// search at a time, the result list, the three actions through a recording
// shell, and a window released while its scan runs.
#include "core/clock.h"
#include "core/config.h"
#include "core/i18n.h"
#include "files/files_window.h"
#include "search/index_db.h"
#include "search/index_name_search.h"
#include "search/index_scan.h"
#include "tests/ai/ai_fixtures.h"
#include "tests/search/search_fixture.h"
#include "tests/support/platform_doubles.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

QByteArray gemini_answer(const std::string& text)
{
    nlohmann::json body = {{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}};
    return QByteArray::fromStdString(body.dump());
}

// The real index, with what the window shows at the moments that pass too
// fast to see: after each progress report, and whenever the window reads the
// index's age (at the start of every search, so also right after a scan).
class RecordingSearch final : public NameSearch
{
public:
    explicit RecordingSearch(FilesWindow** window_) : window(window_) {}

    std::optional<double> index_age_hours() override
    {
        seen << status();
        return real.index_age_hours();
    }
    QThread* start_scan(const QStringList& dirs, QObject* receiver, ScanReport report) override
    {
        ++scans;
        auto progress = std::move(report.progress);
        report.progress = [this, progress](int count) {
            progress(count);
            seen << status();
        };
        return real.start_scan(dirs, receiver, std::move(report));
    }
    QThread* start_search(const QString& provider, const QString& api_key, const QString& query,
                          QObject* receiver, Results results) override
    {
        ++searches;
        queries << query;
        return real.start_search(provider, api_key, query, receiver, std::move(results));
    }

    QString status() const { return *window ? (*window)->search_status->text() : QString(); }

    IndexNameSearch real{system_clock()};
    FilesWindow** window;
    QStringList seen;
    QStringList queries;
    int scans = 0;
    int searches = 0;
};

} // namespace

class TestFilesWindowSearch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("en"));
        // Dates are shown in local time; this run's local time is UTC.
        qputenv("TZ", "UTC");
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
    }

    void init()
    {
        fake.clear();
        fake.set_responder(nullptr);
        point_providers_at(fake);
        box = std::make_unique<IndexSandbox>();
        cfg = AppConfig();
        cfg.set_flag(KEY_SEARCH_ENABLED, true);
        cfg.set_list(KEY_SEARCH_DIRS, {box->tree()});
        search = std::make_unique<RecordingSearch>(&window);
        window = new FilesWindow(QStringLiteral("gemini"), QStringLiteral("AIzaTestKey"), &cfg, {},
                                 search.get(), &shell);
        shell = FakeShell();
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        // Workers still running hold nothing of the window; let them end
        // before the next sandbox replaces the index.
        QTest::qWait(50);
    }

    // No index yet: the scanning texts, the count with its comma, then the
    // same question searched without anything more from the user.
    void first_search_scans_then_searches()
    {
        box->files(QStringLiteral("a"), 1200);
        box->files(QStringLiteral("b"), 34);
        box->file(QStringLiteral("b/Apartment Lease.pdf"), 3, 1700000000);
        fake.set_response({200, gemini_answer(R"({"keywords": ["lease"], "extensions": ["pdf"]})")});
        window->search_input->setText(QStringLiteral("  the apartment lease PDF "));
        window->do_file_search();
        QCOMPARE(window->search_status->text(),
                 QStringLiteral("Scanning your computer... (the first time can take a few minutes)"));
        QTRY_COMPARE_WITH_TIMEOUT(window->search_results->count(), 1, 20000);
        QCOMPARE(search->seen, (QStringList{QString(), QStringLiteral("Scanning... 500 files"),
                                            QStringLiteral("Scanning... 1,000 files"),
                                            QStringLiteral("Index ready: 1,235 files.")}));
        QCOMPARE(search->queries, QStringList{QStringLiteral("the apartment lease PDF")});
        QCOMPARE(window->search_status->text(),
                 QStringLiteral("Found 1 files. Select a row - or double-click to open the file:"));
        QCOMPARE(window->search_results->item(0)->text(),
                 QStringLiteral("Apartment Lease.pdf   |   14/11/2023   |   ") + box->tree() +
                     QStringLiteral("/b/Apartment Lease.pdf"));
        QVERIFY(window->search_results->isVisibleTo(window));
        QVERIFY(window->actions_widget->isVisibleTo(window));
    }

    // Stale means older than 24 hours: 25 hours rescans first, 20 searches
    // at once.
    void age_decides_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<int>("scans");
        QTest::newRow("25 hours") << 25.0 << 1;
        QTest::newRow("20 hours") << 20.0 << 0;
        QTest::newRow("clock set back") << -3.0 << 0;
    }

    void age_decides()
    {
        QFETCH(double, hours);
        QFETCH(int, scans);
        box->file(QStringLiteral("plan.txt"));
        IndexSandbox::write_last_scan(_last_scan_text(epoch_seconds_now() - hours * 3600));
        fake.set_response({200, gemini_answer(R"({"keywords": ["plan"]})")});
        window->do_file_search(QStringLiteral("the plan"));
        QTRY_COMPARE(search->searches, 1);
        QCOMPARE(search->scans, scans);
    }

    // Pressed again while a search runs: nothing. Asked while a scan runs
    // for a stale index: nothing beyond that scan.
    void one_at_a_time()
    {
        box->files(QStringLiteral("a"), 3);
        QCOMPARE(scan_index(_index_conn(), {box->tree()}).count, std::optional<int>(3));
        QSemaphore release;
        fake.set_responder([&](const RecordedRequest&) {
            release.tryAcquire(1, 30000);
            return FakeResponse{200, gemini_answer(R"({"keywords": ["f0"]})")};
        });
        window->search_input->setText(QStringLiteral("files"));
        window->search_btn->click();
        QCOMPARE(window->search_status->text(), QStringLiteral("Searching..."));
        QVERIFY(window->search_results->isHidden());
        window->search_btn->click();
        window->do_file_search(QStringLiteral("other"));
        QCOMPARE(search->searches, 1);
        // Every later answer comes at once.
        release.release(1000);
        QTRY_COMPARE(window->search_results->count(), 3);

        // Stale now; the first search starts a scan, the second is dropped.
        IndexSandbox::write_last_scan(QStringLiteral("1000.0"));
        box->files(QStringLiteral("big"), 3000);
        window->do_file_search(QStringLiteral("first"));
        window->do_file_search(QStringLiteral("second"));
        window->rescan_btn->click();
        QCOMPARE(search->scans, 1);
        QTRY_COMPARE_WITH_TIMEOUT(search->searches, 2, 20000);
        QCOMPARE(search->queries.last(), QStringLiteral("first"));
    }

    void result_list()
    {
        const QString kept = box->file(QStringLiteral("dir with blanks/'quoted' report.PDF"));
        const QString markup = QStringLiteral("/h/<b>bold</b>.txt");
        window->on_search_results(
            {{kept, QStringLiteral("'quoted' report.PDF"), 1, 86400.5},
             {markup, QStringLiteral("<b>bold</b>.txt"), 2, 1e300},
             {QStringLiteral("/h/old.txt"), QStringLiteral("old.txt"), 3, -86400.0 * 3}},
            QStringLiteral("(note) "));
        QCOMPARE(window->search_status->text(),
                 QStringLiteral("(note) Found 3 files. Select a row - or double-click to open the file:"));
        QCOMPARE(window->search_results->count(), 3);
        QListWidgetItem* first = window->search_results->item(0);
        QCOMPARE(first->text(), QStringLiteral("'quoted' report.PDF   |   02/01/1970   |   ") + kept);
        QCOMPARE(first->data(Qt::UserRole).toString(), kept);
        QCOMPARE(first->toolTip(), kept);
        // A time no calendar shows, a name that looks like markup.
        QCOMPARE(window->search_results->item(1)->text(),
                 QStringLiteral("<b>bold</b>.txt   |      |   ") + markup);
        QVERIFY(!window->search_results->item(1)->toolTip().contains(QStringLiteral("<b>")));
        QCOMPARE(window->search_results->item(2)->text().section(QStringLiteral("   |   "), 1, 1),
                 QStringLiteral("29/12/1969"));
        QVERIFY(window->search_results->isVisibleTo(window));
        QVERIFY(window->actions_widget->isVisibleTo(window));

        window->on_search_results({}, QStringLiteral("(note) "));
        QCOMPARE(window->search_status->text(),
                 QStringLiteral("(note) No matching files found. Try different wording or 'Rescan'."));
        QCOMPARE(window->search_results->count(), 0);
        QVERIFY(window->actions_widget->isHidden());
    }

    void actions()
    {
        const QString kept = box->file(QStringLiteral("kept file.txt"), 5);
        const QString gone = box->tree(QStringLiteral("gone.txt"));
        window->on_search_results(
            {{kept, QStringLiteral("kept file.txt"), 5, 1}, {gone, QStringLiteral("gone.txt"), 1, 0}},
            QString());

        window->open_btn->click();
        QCOMPARE(window->search_status->text(), QStringLiteral("First select a file from the list."));
        window->search_results->setCurrentRow(1);
        for (QPushButton* button : {window->add_btn, window->open_btn, window->folder_btn}) {
            window->search_status->clear();
            button->click();
            QCOMPARE(window->search_status->text(),
                     QStringLiteral("The file no longer exists at this location - try 'Rescan'."));
        }
        QVERIFY(shell.opened.isEmpty() && shell.shown.isEmpty());

        window->search_results->setCurrentRow(0);
        window->open_btn->click();
        QCOMPARE(shell.opened, QStringList{kept});
        window->folder_btn->click();
        QCOMPARE(shell.shown, QStringList{kept});
        emit_double_click(0);
        QCOMPARE(shell.opened, (QStringList{kept, kept}));

        shell.fail_with = QStringLiteral("No program for opening files was found.");
        window->open_btn->click();
        QCOMPARE(window->search_status->text(),
                 QStringLiteral("Could not open: No program for opening files was found."));
        window->folder_btn->click();
        QCOMPARE(window->search_status->text(),
                 QStringLiteral("Could not open folder: No program for opening files was found."));

        // "Add to chat" is a drop of that one file; twice is already loaded.
        QSignalSpy loaded(window, &FilesWindow::files_loaded);
        window->add_btn->click();
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(window->loaded_paths, QSet<QString>{kept});
        QCOMPARE(window->text_blocks.size(), 1);
        window->add_btn->click();
        QTRY_VERIFY(window->files_label->text().endsWith(QStringLiteral("\n(this file is already loaded)")));
    }

    // The database cannot be opened: the scan ends with SQLite's message.
    void scan_failure_shows_search_error()
    {
        QVERIFY(QDir().mkpath(INDEX_PATH()));
        window->do_file_search(QStringLiteral("anything"));
        QTRY_VERIFY(window->search_status->text().startsWith(QStringLiteral("Search error: ")));
        QVERIFY(window->search_status->text().size() > QStringLiteral("Search error: ").size());
        QCOMPARE(search->searches, 0);
    }

    // A window released while its scan runs: the scan still completes the
    // index, and what it reports reaches nobody.
    void released_window_scan_completes()
    {
        box->files(QStringLiteral("a"), 2000);
        window->rebuild_index(QStringLiteral("pending"));
        QPointer<QThread> scan = window->index_worker;
        QVERIFY(scan);
        delete window;
        window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!scan, 20000);
        QCOMPARE(IndexSandbox::row_count(_index_conn()), 2000);
        QVERIFY(IndexSandbox::last_scan(_index_conn()));
        QCOMPARE(search->searches, 0);
    }

    void grouped_counts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,000");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("12,345");
        QTest::newRow("1234567") << qint64(1234567) << QStringLiteral("1,234,567");
    }

    void grouped_counts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(_grouped_count(count), text);
        // The same in Hebrew: the digits are not the locale's.
        set_language(QStringLiteral("he"));
        QCOMPARE(_grouped_count(count), text);
        set_language(QStringLiteral("en"));
    }

private:
    void emit_double_click(int row)
    {
        Q_EMIT window->search_results->itemDoubleClicked(window->search_results->item(row));
    }

    FakeProvider fake;
    std::unique_ptr<IndexSandbox> box;
    AppConfig cfg;
    std::unique_ptr<RecordingSearch> search;
    FilesWindow* window = nullptr;
    FakeShell shell;
};

QTEST_MAIN(TestFilesWindowSearch)
#include "test_files_window_search.moc"
