// The files window offscreen: the label after each drop (one table, both
// languages), the drop zone's drags, drops and click, clearing, the layout
// with and without the search section.
#include "ai/ai_worker.h"
#include "core/config.h"
#include "core/i18n.h"
#include "files/drop_zone.h"
#include "files/files_window.h"
#include "tests/files/collector_fixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The label without the marks that keep each name a left-to-right run.
QString plain(QString text)
{
    // Both marks are removed from a by-value copy, so the caller's text stays as it was. A name
    // shown as U+2066, "t01.txt", U+2069 comes back as "t01.txt".
    text.remove(QChar(0x2066));
    text.remove(QChar(0x2069));
    return text;
}

using Drops = QList<QStringList>;

} // namespace

// Each test builds its own windows or drop zone. What the tests share is the fixture tree, written
// once in initTestCase, and the interface language, which cleanup puts back to English.
class TestFilesWindow final : public QObject
{
    Q_OBJECT

private:
    // The directory and everything in it is deleted when the test object is destroyed.
    QTemporaryDir tmp;

    // Joins the path without looking at the disk, so it serves to create a file as well as to name
    // one that is not there.
    QString at(const QString& relative) const { return tmp.filePath(relative); }

    // Paths given relative to the fixture tree; "missing" names nothing.
    QStringList paths(const QStringList& relative) const
    {
        // The given order is kept, because the expected labels list names in the order they were
        // dropped.
        QStringList out;
        for (const QString& r : relative)
            out << at(r);
        return out;
    }

    // On a timeout QTRY_VERIFY records the failure and returns from this helper, not from the test
    // that called it.
    static void drop_and_wait(FilesWindow& w, const QStringList& paths)
    {
        // on_files returns before the files are collected. QTRY_VERIFY then runs the event loop
        // until collecting() turns false; only after that does the label show the result of the
        // drop.
        w.on_files(paths);
        QTRY_VERIFY(!w.collecting());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase keeps the test functions from running, so none of them works
        // on a half-written tree.
        QVERIFY(tmp.isValid());
        // Two digits with a leading zero: 7 gives t07.txt. label_after_drops_data builds the same
        // names again, so the range and the format must change in both places.
        for (int i = 1; i <= 20; ++i)
            write_file(at(QStringLiteral("t%1.txt").arg(i, 2, 10, QLatin1Char('0'))), "text");
        // Empty files of an unknown type: each is refused as unsupported.
        for (int i = 1; i <= 12; ++i)
            write_file(at(QStringLiteral("s%1.xyz").arg(i, 2, 10, QLatin1Char('0'))), QByteArray());
        // The bytes after the first few are no image data, yet the rows expect this file to be
        // listed as an image. The hex escape ends before the P, which is not a hex digit.
        write_file(at(QStringLiteral("photo.png")), "\x89PNG not really");
        write_file(at(QStringLiteral("paper.pdf")), "%PDF-1.4");
        write_file(at(QStringLiteral("docs/a.txt")), "a");
        // 12,000,000 bytes is over the limit whether 10MB is read as 10,000,000 or as 10,485,760
        // bytes.
        write_sized(at(QStringLiteral("docs/big.pdf")), 12 * 1000 * 1000, "%PDF-1.4");
        // A name with the same run of equals signs that closes the "===== File: ... =====" line in
        // a text block.
        write_file(at(QStringLiteral("x =====.txt")), "headerlike");
#ifndef Q_OS_WIN // Windows refuses a line break in a file name
        write_file(at(QStringLiteral("two\nlines.txt")), "broken name");
#endif
        // A folder with nothing in it, for the rows where a drop brings no file and no skip
        // reason.
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("empty")));
    }

    // QtTest calls this after every test function and every data row. The Hebrew rows would
    // otherwise leave their language behind for tests that compare English text.
    void cleanup()
    {
        set_language(QStringLiteral("en"));
    }

    // Runs before label_after_drops and gives it 17 cases in each of two languages, 34 rows. The
    // expected text is spelled out here instead of being looked up, so a changed translation or
    // separator fails a row.
    void label_after_drops_data()
    {
        QTest::addColumn<QString>("lang");
        // The outer list has one entry for each call of on_files; the inner list holds the paths
        // given in that call.
        QTest::addColumn<Drops>("drops");
        QTest::addColumn<QString>("label");

        QStringList t20, s12;
        for (int i = 1; i <= 20; ++i)
            t20 << QStringLiteral("t%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        for (int i = 1; i <= 12; ++i)
            s12 << QStringLiteral("s%1.xyz").arg(i, 2, 10, QLatin1Char('0'));
        // Joins the first n names; mid() gives the whole list when it is shorter than n.
        const auto names = [](const QStringList& list, int n) {
            return list.mid(0, n).join(QStringLiteral(", "));
        };
        // Puts the reason after each name before joining: two entries give "s01.xyz (unsupported
        // file type), s02.xyz (unsupported file type)". The reason text brings its own leading
        // space.
        const auto reasons = [](const QStringList& list, int n, const QString& why) {
            QStringList out;
            for (const QString& s : list.mid(0, n))
                out << s + why;
            return out.join(QStringLiteral(", "));
        };
        const QString unsupported_en = QStringLiteral(" (unsupported file type)");
        const QString unsupported_he = QStringLiteral(" (סוג קובץ לא נתמך)");
        // Starts with the line break, so it can be appended to any label and repeated as often as
        // needed.
        const QString dup_en = QStringLiteral("\n(this file is already loaded)");
        const QString dup_he = QStringLiteral("\n(הקובץ כבר נטען לשיחה)");

        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("he")}) {
            const bool en = lang == QLatin1String("en");
            const QString loaded = en ? QStringLiteral("Loaded ") : QStringLiteral("נטענו ");
            // The wording does not change with the count: one file gives "Loaded 1 files:
            // t01.txt", and none gives "Loaded 0 files: " with the trailing space kept.
            const QString files = en ? QStringLiteral(" files: ") : QStringLiteral(" קבצים: ");
            // Stands between the last name shown and the number left out, as in " and 5...".
            const QString more = en ? QStringLiteral(" and ") : QStringLiteral(" ועוד ");
            const QString skipped = en ? QStringLiteral("\nSkipped: ") : QStringLiteral("\nדולגו: ");
            const QString unsupported = en ? unsupported_en : unsupported_he;
            const QString dup = en ? dup_en : dup_he;
            const QString image = en ? QStringLiteral(" (image)") : QStringLiteral(" (תמונה)");
            const QString big_pdf =
                en ? QStringLiteral(" (PDF larger than 10MB)") : QStringLiteral(" (PDF גדול מ-10MB)");
            // Puts the language before the row name, which keeps the tags of the two passes apart.
            // The values streamed into the returned row must follow the order of addColumn: lang,
            // drops, label.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(lang + QStringLiteral(": ") + QLatin1String(name)));
            };

            // An empty folder is a drop that loads nothing: the count is 0 and there is no
            // "Skipped" line.
            row("empty folder") << lang << Drops{{QStringLiteral("empty")}}
                                << loaded + QStringLiteral("0") + files;
            // The second drop of the folder counts as a repeat although the first one loaded no
            // file from it.
            row("empty folder twice") << lang << Drops{{QStringLiteral("empty")}, {QStringLiteral("empty")}}
                                      << loaded + QStringLiteral("0") + files + dup;
            row("one name") << lang << Drops{{t20[0]}} << loaded + QStringLiteral("1") + files + t20[0];
            // Fifteen is the most names the label spells out, so here nothing follows the last
            // one.
            row("15 names") << lang << Drops{t20.mid(0, 15)}
                            << loaded + QStringLiteral("15") + files + names(t20, 15);
            // One name over the limit: fifteen are listed, and 16 - 15 leaves " and 1...".
            row("16 names") << lang << Drops{t20.mid(0, 16)}
                            << loaded + QStringLiteral("16") + files + names(t20, 15) + more +
                                   QStringLiteral("1...");
            // Names count over every drop since the last clear.
            row("20 names in two drops")
                << lang << Drops{t20.mid(0, 12), t20.mid(12)}
                << loaded + QStringLiteral("20") + files + names(t20, 15) + more + QStringLiteral("5...");
            // Skip reasons have a limit of their own, ten, apart from the fifteen for names. This
            // row fills it exactly, so there is no tail.
            row("10 skips") << lang << Drops{QStringList{t20[0]} + s12.mid(0, 10)}
                            << loaded + QStringLiteral("1") + files + t20[0] + skipped +
                                   reasons(s12, 10, unsupported);
            // The eleventh reason is not written out but counted: ten entries, then " and 1...".
            row("11 skips") << lang << Drops{QStringList{t20[0]} + s12.mid(0, 11)}
                            << loaded + QStringLiteral("1") + files + t20[0] + skipped +
                                   reasons(s12, 10, unsupported) + more + QStringLiteral("1...");
            // Two reasons over the limit, which shows that the number is the count left out and
            // not a fixed 1.
            row("12 skips") << lang << Drops{QStringList{t20[0]} + s12}
                            << loaded + QStringLiteral("1") + files + t20[0] + skipped +
                                   reasons(s12, 10, unsupported) + more + QStringLiteral("2...");
            // Skip reasons belong to the latest drop only.
            row("skips, then a clean drop") << lang << Drops{QStringList{t20[0]} + s12, {t20[1]}}
                                            << loaded + QStringLiteral("2") + files + names(t20, 2);
            // With nothing loaded the first line still stands, and the skip line follows its
            // trailing space.
            row("every file skipped")
                << lang << Drops{s12.mid(0, 2)}
                << loaded + QStringLiteral("0") + files + skipped + reasons(s12, 2, unsupported);
            // The first drop loads the file; the second and the third each add a line of their
            // own, so two lines stand at the end.
            row("duplicate dropped three times") << lang << Drops{{t20[0]}, {t20[0]}, {t20[0]}}
                                                 << loaded + QStringLiteral("1") + files + t20[0] + dup + dup;
            // The duplicate line stands under whatever the label shows.
            row("duplicate after skips") << lang << Drops{{t20[0], s12[0]}, {s12[0]}}
                                         << loaded + QStringLiteral("1") + files + t20[0] + skipped +
                                                reasons(s12, 1, unsupported) + dup;
            // A drop that brings at least one new file gets no duplicate line. The file already
            // loaded is passed over silently and not counted twice, so the total is 2.
            row("mixed drop: loaded and new") << lang << Drops{{t20[0]}, {t20[0], t20[1]}}
                                              << loaded + QStringLiteral("2") + files + names(t20, 2);
            // Text names first, then images and PDFs, each in the order taken.
            row("folder, image and PDF")
                << lang
                << Drops{{QStringLiteral("docs"), QStringLiteral("photo.png"), QStringLiteral("paper.pdf")}}
                << loaded + QStringLiteral("3") + files + QStringLiteral("docs/a.txt, photo.png") + image +
                       QStringLiteral(", paper.pdf (PDF)") + skipped + QStringLiteral("docs/big.pdf") +
                       big_pdf;
#ifndef Q_OS_WIN
            // The line break in the second name reaches the label unchanged, and the equals signs
            // do not keep the first one from being listed.
            row("names that look like headers") << lang << Drops{{
                QStringLiteral("x =====.txt"),
                QStringLiteral("two\nlines.txt")
            }} << loaded + QStringLiteral("2") + files + QStringLiteral("x =====.txt, two\nlines.txt");
#else
            // The file with the line break was not created on Windows, so one name is left to
            // check.
            row("names that look like headers")
                << lang << Drops{{QStringLiteral("x =====.txt")}}
                << loaded + QStringLiteral("1") + files + QStringLiteral("x =====.txt");
#endif
            // A path that names nothing is neither counted nor given a skip reason.
            row("a path that does not exist")
                << lang << Drops{{QStringLiteral("gone.txt")}} << loaded + QStringLiteral("0") + files;
        }
    }

    // Plays the drops of one row one after another in a fresh window and compares the label once,
    // after the last of them.
    void label_after_drops()
    {
        QFETCH(QString, lang);
        QFETCH(Drops, drops);
        QFETCH(QString, label);
        // Set before the window is built, so texts it takes at construction are in the row's
        // language too.
        set_language(lang);
        FilesWindow w(QStringLiteral("gemini"), QStringLiteral("k"));
        // Each drop is finished before the next begins. Drops that overlap are covered by
        // drops_apply_in_order_while_collecting.
        for (const QStringList& d : drops)
            drop_and_wait(w, paths(d));
        // Compared without the direction marks to keep the rows readable;
        // names_are_left_to_right_runs checks the marks themselves.
        QCOMPARE(plain(w.files_label->text()), label);
    }

    // Compares the raw label, marks included. In right-to-left text the dots and slashes of a
    // Latin file name could otherwise be displayed out of place.
    void names_are_left_to_right_runs()
    {
        set_language(QStringLiteral("he"));
        FilesWindow w(QStringLiteral("gemini"), QStringLiteral("k"));
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        // The folder gives one loaded text and one skipped PDF, so both lines of the label have a
        // name to wrap.
        drop_and_wait(w, paths({QStringLiteral("docs"), QStringLiteral("photo.png")}));
        // U+2066 opens a left-to-right isolate and U+2069 closes it. Only the name goes between
        // them; the Hebrew note after it stays outside and keeps its own direction.
        const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
        QCOMPARE(w.files_label->text(),
                 QStringLiteral("נטענו 2 קבצים: ") + lri + QStringLiteral("docs/a.txt") + pdi +
                     QStringLiteral(", ") + lri + QStringLiteral("photo.png") + pdi +
                     QStringLiteral(" (תמונה)\nדולגו: ") + lri + QStringLiteral("docs/big.pdf") + pdi +
                     QStringLiteral(" (PDF גדול מ-10MB)"));
        // QLabel guesses the format by default, so a file name that contains markup could be
        // rendered as rich text instead of being shown as it is.
        QCOMPARE(w.files_label->textFormat(), Qt::PlainText);
    }

    void drops_apply_in_order_while_collecting()
    {
        // Three drops given before the first is collected: applied in order,
        // the repeated one answered with the duplicate line after the first.
        FilesWindow w(QStringLiteral("gemini"), QStringLiteral("k"));
        // Attached before the first drop, so no emission is missed.
        QSignalSpy loaded(&w, &FilesWindow::files_loaded);
        w.on_files(paths({QStringLiteral("t01.txt")}));
        w.on_files(paths({QStringLiteral("t01.txt")}));
        w.on_files(paths({QStringLiteral("t02.txt"), QStringLiteral("s01.xyz")}));
        // No event loop has run since the three calls, so all three drops are still to be applied.
        // collecting() must stay true until the last of them is done, because the checks after the
        // wait expect the final state.
        QVERIFY(w.collecting());
        QTRY_VERIFY(!w.collecting());
        // Three drops, two signals: the repeated file adds nothing and is not announced.
        QCOMPARE(loaded.count(), 2);
        // The duplicate line of the second drop is gone, because the third one loaded something
        // and the label was written anew.
        QCOMPARE(
            plain(w.files_label->text()),
            QStringLiteral("Loaded 2 files: t01.txt, t02.txt\nSkipped: s01.xyz (unsupported file type)"));
        // One block for each loaded text: a header line with the name, then the content. The
        // skipped file leaves no block.
        QCOMPARE(w.text_blocks, (QStringList{QStringLiteral("===== File: t01.txt =====\ntext"),
                                             QStringLiteral("===== File: t02.txt =====\ntext")}));
    }

    // Clearing is checked in two states: with files and a conversation in place, and with a
    // collection still running.
    void clear_starts_over()
    {
        FilesWindow w(QStringLiteral("gemini"), QStringLiteral("k"));
        drop_and_wait(w, paths({QStringLiteral("t01.txt"), QStringLiteral("photo.png")}));
        // The chat line and the started flag are set by hand, which gives the window the marks of
        // a conversation without sending a request.
        w.chat->append(QStringLiteral("earlier"));
        w.started = true;
        w.clear_files();
        QCOMPARE(w.files_label->text(), QStringLiteral("No files loaded yet."));
        // Everything a later question could carry must go, and loaded_paths with it: a path left
        // there would make the next drop of t01.txt a duplicate.
        QVERIFY(w.text_blocks.isEmpty() && w.images.empty() && w.loaded_paths.isEmpty() &&
                w.history->empty());
        // With the flag down, the next question is a first message again and takes the loaded
        // files along.
        QVERIFY(!w.started);
        QVERIFY(w.chat->toPlainText().isEmpty());
        // Dropped again after the clear, a file is new.
        drop_and_wait(w, paths({QStringLiteral("t01.txt")}));
        QCOMPARE(plain(w.files_label->text()), QStringLiteral("Loaded 1 files: t01.txt"));

        // A drop still being collected when the window is cleared is let go.
        w.on_files(paths({QStringLiteral("t02.txt")}));
        // Called before the event loop has run again, so the drop cannot have been applied yet.
        w.clear_files();
        QVERIFY(!w.collecting());
        // Gives a late result 200 ms of event loop in which to arrive. Without the wait the checks
        // below would pass before it had a chance to do harm.
        QTest::qWait(200);
        QCOMPARE(w.files_label->text(), QStringLiteral("No files loaded yet."));
        QVERIFY(w.text_blocks.isEmpty() && w.loaded_paths.isEmpty());
    }

    void released_while_collecting()
    {
        // The collection finishes on its own thread; nothing reaches the
        // released window, and the next window is not disturbed.
        auto* gone = new FilesWindow(QStringLiteral("gemini"), QStringLiteral("k"));
        gone->on_files(paths({QStringLiteral("docs"), QStringLiteral("t01.txt")}));
        // Makes sure the window is deleted in the middle of a collection; with the work already
        // done the test would prove nothing.
        QVERIFY(gone->collecting());
        delete gone;
        FilesWindow next(QStringLiteral("gemini"), QStringLiteral("k"));
        drop_and_wait(next, paths({QStringLiteral("t02.txt")}));
        // Time for anything left over from the deleted window to turn up before the label is
        // compared.
        QTest::qWait(100);
        QCOMPARE(plain(next.files_label->text()), QStringLiteral("Loaded 1 files: t02.txt"));
    }

    // send_followup must refuse while no file is loaded, and the user must not lose what was
    // typed.
    void question_without_files_stays_in_the_input()
    {
        FilesWindow w(QStringLiteral("gemini"), QStringLiteral("k"));
        // The outer spaces show that the input is not even trimmed when the question is refused.
        w.input->setText(QStringLiteral("  what is in them?  "));
        w.send_followup();
        // The hint takes the place of the status text in the files label.
        QCOMPARE(w.files_label->text(), QStringLiteral("First drag files or folders to the area above!"));
        QCOMPARE(w.input->text(), QStringLiteral("  what is in them?  "));
        // The refusal comes before anything is started or recorded: no worker, no history entry,
        // no line in the chat.
        QVERIFY(!w.worker && w.history->empty() && w.chat->toPlainText().isEmpty());
        // A drop of only skipped files still leaves nothing to send.
        drop_and_wait(w, paths({QStringLiteral("s01.xyz")}));
        w.send_followup();
        // The hint replaces the skip reason that the last drop had left in the label.
        QCOMPARE(w.files_label->text(), QStringLiteral("First drag files or folders to the area above!"));
        QVERIFY(!w.worker);
    }

    void layout_data()
    {
        QTest::addColumn<bool>("search");
        QTest::newRow("search off") << false;
        QTest::newRow("search on") << true;
    }

    // The window is never shown; its properties are read as the constructor left them. The checks
    // down to the early return hold for both rows, the rest only with the search section.
    void layout()
    {
        QFETCH(bool, search);
        // Declared before the window, which gets a pointer to it, so it is destroyed after the
        // window.
        AppConfig cfg;
        cfg.set_flag(KEY_SEARCH_ENABLED, search);
        FilesWindow w(QStringLiteral("claude"), QStringLiteral("k"), &cfg);
        QCOMPARE(w.windowTitle(), QStringLiteral("Ostrel - Ask About Files"));
        QCOMPARE(w.size(), QSize(560, 620));
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(w.input->placeholderText(),
                 QStringLiteral("What would you like to know about the files? Type and press Enter..."));
        QCOMPARE(w.files_label->styleSheet(), QStringLiteral("color: gray; font-size: 11px;"));
        QVERIFY(w.files_label->wordWrap());
        QCOMPARE(w.clear_btn->text(), QStringLiteral("Clear files and start over"));

        // Compares the vertical order by object identity. An entry in the layout is either a
        // widget or a nested layout, and both are held as QObject pointers. A spacer is neither:
        // it would enter as null and fail the comparison.
        QList<QObject*> order;
        for (int i = 0; i < w.lay->count(); ++i) {
            QLayoutItem* item = w.lay->itemAt(i);
            order << (item->widget() ? static_cast<QObject*>(item->widget()) : item->layout());
        }
        QList<QObject*> expected{w.drop};
        // The section sits between the drop zone and the files label, in four entries; without
        // search those two are neighbours.
        if (search)
            expected << w.search_row << w.search_status << w.search_results << w.actions_widget;
        expected << w.files_label << w.clear_btn << w.chat << w.input_row << w.bottom_row << w.credit;
        QCOMPARE(order, expected);

        // These nine parts exist together or not at all: with search off every pointer must be
        // null, not merely hidden.
        const QList<QWidget*> section{w.search_input,  w.search_btn,     w.rescan_btn,
                                      w.search_status, w.search_results, w.actions_widget,
                                      w.add_btn,       w.open_btn,       w.folder_btn};
        for (QWidget* part : section)
            QCOMPARE(part != nullptr, search);
        // Counts through the whole widget tree, so a search widget created but not kept in a
        // member is found as well. The question input accounts for one line edit in both rows.
        QCOMPARE(w.findChildren<QListWidget*>().size(), search ? 1 : 0);
        QCOMPARE(w.findChildren<QLineEdit*>().size(), search ? 2 : 1);
        // The search pointers are null from here on when search is off.
        if (!search)
            return;
        QCOMPARE(w.search_input->placeholderText(),
                 QStringLiteral("Search your computer... e.g.: the apartment lease PDF"));
        QCOMPARE(w.search_btn->text(), QStringLiteral("Search"));
        QCOMPARE(w.search_btn->objectName(), QStringLiteral("primary"));
        QCOMPARE(w.rescan_btn->text(), QStringLiteral("Rescan"));
        QCOMPARE(w.rescan_btn->toolTip(), QStringLiteral("Rebuilds the file name index"));
        QVERIFY(w.search_status->text().isEmpty());
        QCOMPARE(w.search_status->styleSheet(), QStringLiteral("color: gray; font-size: 11px;"));
        QCOMPARE(w.search_results->maximumHeight(), 130);
        // isHidden() asks whether a widget was hidden explicitly. In a window not yet shown
        // isVisible() is false for every child and would tell nothing.
        QVERIFY(w.search_results->isHidden() && w.actions_widget->isHidden());
        QCOMPARE(w.add_btn->text(), QStringLiteral("Add to chat"));
        QCOMPARE(w.add_btn->objectName(), QStringLiteral("primary"));
        QCOMPARE(w.open_btn->text(), QStringLiteral("Open file"));
        QCOMPARE(w.folder_btn->text(), QStringLiteral("Show in folder"));
        QCOMPARE(w.search_row->itemAt(0)->widget(), w.search_input);
        QCOMPARE(w.search_row->itemAt(1)->widget(), w.search_btn);
        QCOMPARE(w.search_row->itemAt(2)->widget(), w.rescan_btn);
        // As a child of actions_widget the button disappears and returns together with it.
        QCOMPARE(w.add_btn->parentWidget(), w.actions_widget);

        // Switching the setting later changes only the next window.
        cfg.set_flag(KEY_SEARCH_ENABLED, false);
        // The open window keeps its section; the flag is not applied to it afterwards.
        QVERIFY(w.search_input);
        FilesWindow next(QStringLiteral("claude"), QStringLiteral("k"), &cfg);
        QVERIFY(!next.search_input);
        // Clearing the files leaves the search section alone.
        w.search_status->setText(QStringLiteral("Index ready: 3 files."));
        w.clear_files();
        QCOMPARE(w.search_status->text(), QStringLiteral("Index ready: 3 files."));
    }

    // Builds drag events by hand and delivers them with sendEvent, which returns once the zone has
    // handled them, so each result can be checked at once.
    void drop_zone_drags()
    {
        DropZone zone;
        // Idle and hover differ in border style and colour alone. The style sheet is therefore
        // compared in full to tell which state the zone is in.
        const QString idle = QStringLiteral("QLabel { border: 2px dashed #0096dc; border-radius: 8px; color: "
                                            "#0096dc; font-size: 14px; padding: 10px; }");
        const QString hover = QStringLiteral("QLabel { border: 2px solid #00c853; border-radius: 8px; color: "
                                             "#00c853; font-size: 14px; padding: 10px; }");
        QCOMPARE(zone.text(), QStringLiteral("Drag files or folders here\n(or click to choose files)"));
        QCOMPARE(zone.styleSheet(), idle);
        QVERIFY(zone.acceptDrops());
        QCOMPARE(zone.minimumHeight(), 90);
        QVERIFY(zone.alignment() & Qt::AlignHCenter);
        QSignalSpy dropped(&zone, &DropZone::files_dropped);

        // An event holds only a pointer to its mime data, so the data is declared first and
        // outlives it.
        QMimeData text;
        text.setText(QStringLiteral("just words"));
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &refused);
        QVERIFY(!refused.isAccepted());
        // A refused drag must not light up the zone.
        QCOMPARE(zone.styleSheet(), idle);

        QMimeData urls;
        // A web link stands between two local paths, to show that it is dropped from the list
        // without ending it.
        urls.setUrls({QUrl::fromLocalFile(at(QStringLiteral("t02.txt"))),
                      QUrl(QStringLiteral("https://example.org/a.txt")),
                      QUrl::fromLocalFile(at(QStringLiteral("docs")))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(zone.styleSheet(), hover);
        QDragLeaveEvent leave;
        QApplication::sendEvent(&zone, &leave);
        QCOMPARE(zone.styleSheet(), idle);

        // Puts the zone back into hover, so the idle style found after the drop comes from the
        // drop itself.
        QApplication::sendEvent(&zone, &enter);
        QDropEvent drop_it(QPointF(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &drop_it);
        QCOMPARE(zone.styleSheet(), idle);
        QCOMPARE(dropped.count(), 1);
        // One signal for the whole drop, with the local paths in their order; a folder is passed
        // on as a path and not expanded here.
        QCOMPARE(dropped[0][0].toStringList(), paths({QStringLiteral("t02.txt"), QStringLiteral("docs")}));

        // Links without a local file say nothing at all.
        QMimeData web;
        // Neither link has a local path. The count below must stay at 1: no signal at all, not one
        // with an empty list.
        web.setUrls({QUrl(QStringLiteral("https://example.org/")), QUrl(QStringLiteral("mailto:a@b.c"))});
        QDropEvent web_drop(QPointF(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &web_drop);
        QCOMPARE(dropped.count(), 1);
    }

    void drop_zone_click_opens_the_picker()
    {
        // Both lists are captured by reference in the chooser and declared before the window, so
        // they outlive it. Filling answer later changes what the next click returns.
        QStringList asked;
        QStringList answer;
        // The last argument takes the place of the file dialog, so the test runs without one
        // opening.
        FilesWindow w(QStringLiteral("gemini"), QStringLiteral("k"), nullptr,
                      [&](QWidget* owner, const QString& title, FilesPicked picked) {
                          asked << title;
                          QVERIFY(owner);
                          // Cancelling means that picked is never called, not that it is called
                          // with an empty list.
                          if (!answer.isEmpty())
                              picked(answer);
                      });
        QSignalSpy dropped(w.drop, &DropZone::files_dropped);
        // Cancelled: nothing.
        QTest::mouseClick(w.drop, Qt::LeftButton);
        QCOMPARE(asked, QStringList{QStringLiteral("Choose files")});
        QCOMPARE(dropped.count(), 0);
        // Any button opens it; the chosen files are loaded like a drop.
        answer = paths({QStringLiteral("t03.txt"), QStringLiteral("photo.png")});
        QTest::mouseClick(w.drop, Qt::RightButton);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(dropped.count(), 1);
        // The picked files leave through the same signal as dropped ones, in the order chosen.
        QCOMPARE(dropped[0][0].toStringList(), answer);
        QTRY_VERIFY(!w.collecting());
        QCOMPARE(plain(w.files_label->text()), QStringLiteral("Loaded 2 files: t03.txt, photo.png (image)"));
    }
};

// Creates the application object and runs the private slots. The class with Q_OBJECT is defined in
// this source file, so its moc output has to be included below it.
QTEST_MAIN(TestFilesWindow)
#include "test_files_window.moc"
