// Hotkeys, tray entries and clicks reaching the routes, the one-window-per-slot
// rule, and the exit.
#include "ai/ai_worker.h"
#include "files/files_window.h"
#include "live/live_window.h"
#include "screen/result_window.h"
#include "screen/select_overlay.h"
#include "shell_rig.h"
#include "tests/support/fake_provider.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace ostrel;
using namespace ostrel::test;

namespace {
// The warning a route leaves in the status line when no credential is saved. It is compared as a
// whole text, so it matches only while the interface language is Hebrew, which initTestCase sets.
const QString NO_KEY = QStringLiteral("הכנס מפתח API או קוד מנוי קודם!");
}

// Each test builds a ShellRig of its own, so no window or fake carries over to the next. Through
// the arrow a test reaches the main window under test, through the dot the rig's own parts: the
// hotkey hook, the screen grab, the credential store and the file dialogs.
class TestRouting final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test. The expected Hebrew texts further down depend
    // on it.
    void initTestCase() { set_language(QStringLiteral("he")); }

    // The route column is a small code that the test takes apart: "click" is the tray icon's
    // signal, "menu" plus a digit triggers the tray entry at that index, and anything else is
    // pressed as a hotkey. So "menu2" triggers actions().at(2).
    void without_credential_nothing_opens_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("capture hotkey") << QStringLiteral("ctrl+alt+a");
        QTest::newRow("files hotkey") << QStringLiteral("ctrl+alt+f");
        QTest::newRow("live hotkey") << QStringLiteral("ctrl+alt+l");
        QTest::newRow("tray click") << QStringLiteral("click");
        QTest::newRow("menu: select region") << QStringLiteral("menu0");
        QTest::newRow("menu: files") << QStringLiteral("menu1");
        QTest::newRow("menu: live") << QStringLiteral("menu2");
    }

    void without_credential_nothing_opens()
    {
        QFETCH(QString, route);
        ShellRig rig(R"({"provider": "claude"})");
        // Typed but not saved does not count.
        rig->key_edit->setText(QStringLiteral("typed"));
        // The window must start hidden, or the visibility check after the route would not show
        // that the warning itself brought it up.
        QVERIFY(rig->isHidden());
        if (route == QLatin1String("click"))
            Q_EMIT rig->tray->icon->activated(QSystemTrayIcon::Trigger);
        else if (route.startsWith(QLatin1String("menu")))
            rig->tray->menu->actions().at(route.back().digitValue())->trigger();
        else
            QCOMPARE(rig.hook.press(route), 1);
        // Polled, not compared at once, because a hotkey's route runs from the event loop after
        // press() has returned.
        QTRY_COMPARE(rig->status->text(), NO_KEY);
        QCOMPARE(rig->status->styleSheet(), QStringLiteral("color: red;"));
        QVERIFY(rig->isVisible());
        QVERIFY(!rig->overlay);
        QVERIFY(!rig->live_overlay);
        QVERIFY(!rig->files_win && !rig->live_win);
    }

    // The credential store answers after the window is up. A route asked for
    // meanwhile waits for the answer in a queue, never acting on the still
    // empty credential: with a stored key it opens what was asked for, without
    // one it warns, both only once the store has answered.
    void routes_wait_for_the_credential_read_data()
    {
        // Five routes, each with and without a stored key, make ten rows. The suffix keeps the row
        // names apart.
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("stored");
        for (const bool stored : {true, false}) {
            const char* suffix = stored ? ", key stored" : ", nothing stored";
            QTest::newRow(qPrintable(QStringLiteral("capture hotkey") + QLatin1String(suffix)))
                << QStringLiteral("ctrl+alt+a") << stored;
            QTest::newRow(qPrintable(QStringLiteral("files hotkey") + QLatin1String(suffix)))
                << QStringLiteral("ctrl+alt+f") << stored;
            QTest::newRow(qPrintable(QStringLiteral("live hotkey") + QLatin1String(suffix)))
                << QStringLiteral("ctrl+alt+l") << stored;
            QTest::newRow(qPrintable(QStringLiteral("tray click") + QLatin1String(suffix)))
                << QStringLiteral("click") << stored;
            QTest::newRow(qPrintable(QStringLiteral("menu: files") + QLatin1String(suffix)))
                << QStringLiteral("menu1") << stored;
        }
    }

    // A rig made with Held keeps the store's reads blocked until release_reads(). That splits the
    // test in two: before the release a route may neither open nor warn, after it the row's stored
    // flag decides which of the two happens.
    void routes_wait_for_the_credential_read()
    {
        QFETCH(QString, route);
        QFETCH(bool, stored);
        ShellRig rig(ShellRig::Held{}, R"({"provider": "claude"})", stored ? QStringLiteral("k") : QString());
        // The window is built and can be shown while the store has not answered.
        QTRY_VERIFY(rig.credentials.reading());
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.win.get()));
        // The premise of the rows: the window is on screen while the credential is still unknown,
        // so the empty key field says nothing about what is stored.
        QVERIFY(!rig->credentials_read());
        QCOMPARE(rig->key_edit->text(), QString());

        if (route == QLatin1String("click"))
            Q_EMIT rig->tray->icon->activated(QSystemTrayIcon::Trigger);
        else if (route.startsWith(QLatin1String("menu")))
            rig->tray->menu->actions().at(route.back().digitValue())->trigger();
        else
            QCOMPARE(rig.hook.press(route), 1);
        // Runs the event loop for a while. Without it the checks below would pass merely because
        // the queued route had not had its turn yet.
        QTest::qWait(50);
        QVERIFY(!rig->overlay && !rig->live_overlay && !rig->files_win);
        // No warning either: a missing answer must not be taken for a missing key.
        QCOMPARE(rig->status->text(), QString());

        rig.credentials.release_reads();
        QTRY_VERIFY(rig->credentials_read());
        QCOMPARE(rig->key_edit->text(), stored ? QStringLiteral("k") : QString());
        if (!stored) {
            QTRY_COMPARE(rig->status->text(), NO_KEY);
            QVERIFY(!rig->overlay && !rig->live_overlay && !rig->files_win);
        } else if (route == QLatin1String("ctrl+alt+f") || route == QLatin1String("menu1")) {
            QTRY_VERIFY(rig->files_win);
        } else if (route == QLatin1String("ctrl+alt+l")) {
            QTRY_VERIFY(rig->live_overlay);
        } else {
            // What is left is the capture hotkey and the tray click, and both lead to the capture
            // overlay.
            QTRY_VERIFY(rig->overlay);
        }
        // The whole log is compared: one read of each entry, in this order, with no second read
        // and no write or removal caused by the waiting route.
        QCOMPARE(rig.credentials.log, (QStringList{QStringLiteral("read:Ostrel/api_key"),
                                                   QStringLiteral("read:Ostrel/kelvora_code")}));
    }

    // Several presses while the store is read all run, in the order they came.
    void queued_routes_run_in_order()
    {
        ShellRig rig(ShellRig::Held{}, {}, QStringLiteral("k"));
        // Capture, files, capture. The repeated route is what makes the order visible, since each
        // capture replaces the overlay before it.
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+a")), 1);
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+f")), 1);
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+a")), 1);
        QTest::qWait(30);
        QVERIFY(!rig->overlay && !rig->files_win);
        rig.credentials.release_reads();
        QTRY_VERIFY(rig->overlay && rig->files_win);
        // The second capture replaced the first overlay after the files
        // window opened: the overlay is the newer of the two.
        QPointer<SelectOverlay> last = rig->overlay;
        // Time for a route that is still queued. If one ran only now, it would replace the overlay
        // and the comparison with last would fail.
        QTest::qWait(30);
        QCOMPARE(rig->overlay, last);
        QVERIFY(rig->overlay->isVisible());
    }

    // A save clicked before the store has answered must not take the still
    // empty field for a cleared credential; it runs once the answer is in,
    // with the field as the user left it.
    void save_waits_for_the_credential_read_data()
    {
        // An empty typed column means the user leaves the field alone. The saved column is the key
        // expected in both the field and the store afterwards: "k" from the store in the first
        // row, "new" from the keyboard in the second.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("field untouched: the stored key stays") << QString() << QStringLiteral("k");
        QTest::newRow("typed before the answer: the typed key")
            << QStringLiteral("new") << QStringLiteral("new");
    }

    void save_waits_for_the_credential_read()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        ShellRig rig(ShellRig::Held{}, R"({"provider": "claude"})", QStringLiteral("k"));
        rig->show();
        if (!typed.isEmpty())
            QTest::keyClicks(rig->key_edit, typed);
        // The changed hotkey is the marker for the save: once "ctrl+alt+z" shows up in the
        // settings file, the save has run.
        rig->hotkey_edit->setText(QStringLiteral("ctrl+alt+z"));
        rig->save_btn->click();
        // Opens the file afresh on each call, so it can be polled. A file that cannot be opened
        // reads as empty and so counts as not yet saved.
        const auto file = [] {
            QFile f(CONFIG_PATH());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTest::qWait(30);
        QVERIFY(!file().contains("ctrl+alt+z"));
        // An untouched field looks just like a cleared one here. Acting on it now would delete the
        // stored key.
        QVERIFY(!rig.credentials.log.contains(QStringLiteral("remove:Ostrel/api_key")));

        rig.credentials.release_reads();
        QTRY_VERIFY(file().contains("ctrl+alt+z"));
        // The answer fills the field only where the user typed nothing. With "new" typed and "k"
        // stored, "new" must remain.
        QCOMPARE(rig->key_edit->text(), saved);
        QCOMPARE(rig.credentials.secrets.at(QString::fromLatin1(API_KEY_ENTRY)), saved);
        QCOMPARE(rig->cfg.text(KEY_HOTKEY), QStringLiteral("ctrl+alt+z"));
        QVERIFY(!rig.credentials.log.contains(QStringLiteral("remove:Ostrel/api_key")));
    }

    // Called directly, require_key waits for the store itself and answers
    // from what it holds.
    void require_key_sees_the_read()
    {
        ShellRig rig(ShellRig::Held{}, {}, QStringLiteral("k"));
        QTRY_VERIFY(rig.credentials.reading());
        // The release has to come from another thread, because this one is held inside
        // require_key() until the store answers. The short sleep lets that call begin its wait
        // first.
        std::thread release([&rig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rig.credentials.release_reads();
        });
        const bool found = rig->require_key();
        // Join before any check: a failed QVERIFY returns from the function, and destroying a
        // std::thread that is still joinable ends the process. The thread also refers to the local
        // rig.
        release.join();
        QVERIFY(found);
        QVERIFY(rig->credentials_read());
        QCOMPARE(rig->status->text(), QString());
    }

    // A window released while the store has not answered waits for it and
    // hears nothing more.
    void window_released_before_the_read()
    {
        // Here rig is a pointer to the rig itself, so the arrow reaches the rig's members and not
        // the window. This lets the window be destroyed alone while the credentials, which the
        // releasing thread still uses, live on.
        auto rig = std::make_unique<ShellRig>(ShellRig::Held{}, QByteArray(), QStringLiteral("k"));
        QTRY_VERIFY(rig->credentials.reading());
        // Leaves a capture waiting for the answer, so that there is a route which could wrongly
        // run after the window is gone.
        QCOMPARE(rig->hook.press(QStringLiteral("ctrl+alt+a")), 1);
        std::thread release([&rig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            rig->credentials.release_reads();
        });
        // Destroys the window while its read is pending. The other thread releases the read about
        // 30 ms later, so the wait inside the destruction can end.
        rig->win.reset();
        release.join();
        QTest::qWait(30);
        // The window that held the overlay pointer is gone, so a stray overlay is looked for among
        // the application's top-level widgets.
        QVERIFY(qApp->topLevelWidgets().isEmpty() ||
                std::none_of(qApp->topLevelWidgets().cbegin(), qApp->topLevelWidgets().cend(),
                             [](QWidget* w) { return qobject_cast<SelectOverlay*>(w); }));
    }

    void hotkey_reaches_capture_on_the_event_loop()
    {
        ShellRig rig({}, QStringLiteral("k"));
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+a")), 1);
        // Queued: the route never runs inside the hook's callback.
        QVERIFY(!rig->overlay);
        QTRY_VERIFY(rig->overlay);
        QVERIFY(rig->overlay->isVisible());

        QPointer<SelectOverlay> first = rig->overlay;
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+a")), 1);
        // Polled because the second press is queued like the first. Until its route runs, the slot
        // still holds the first overlay.
        QTRY_VERIFY(rig->overlay != first);
        QVERIFY(rig->overlay->isVisible());
        // The older overlay left the screen and is released.
        QTRY_VERIFY(!first);
    }

    // Only a plain click captures. The tray signal is handled at once, unlike a hotkey, so the
    // checks need no waiting: had the context or double click opened an overlay, it would already
    // be there.
    void tray_click_reasons()
    {
        ShellRig rig({}, QStringLiteral("k"));
        Q_EMIT rig->tray->icon->activated(QSystemTrayIcon::Context);
        Q_EMIT rig->tray->icon->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!rig->overlay);
        Q_EMIT rig->tray->icon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(rig->overlay);
    }

    void region_opens_an_explain_window()
    {
        ShellRig rig({}, QStringLiteral("k"));
        rig->start_capture();
        QPointer<SelectOverlay> used = rig->overlay;
        QVERIFY(used);
        rig->on_region(10, 20, 30, 40);
        // A used overlay is released: a hidden one must hold no keyboard grab.
        QVERIFY(!rig->overlay);
        // The slot is cleared at once, but the overlay object goes later from the event loop,
        // hence the polling.
        QTRY_VERIFY(!used);
        // One region makes one grab with the rectangle passed through: from (10, 20, 30, 40) the
        // grab has left 10 and height 40.
        QCOMPARE(rig.grab.calls.size(), size_t(1));
        QCOMPARE(rig.grab.calls[0].left, 10);
        QCOMPARE(rig.grab.calls[0].height, 40);
        QVERIFY(rig->result_win);
        QVERIFY(rig->result_win->isVisible());
        // The settings given to the rig are empty, so this is the default provider.
        QCOMPARE(rig->result_win->provider, QStringLiteral("gemini"));
        QCOMPARE(rig->result_win->api_key, QStringLiteral("k"));
        // Compared by address: the explain window works on the main window's own settings, not on
        // a copy.
        QCOMPARE(rig->result_win->cfg, &rig->cfg);

        // Every capture makes a new window; the one before is released even
        // while its request still runs.
        QPointer<ResultWindow> first = rig->result_win;
        rig->on_region(0, 0, 8, 8);
        QVERIFY(rig->result_win && rig->result_win != first);
        QTRY_VERIFY(!first);
        QVERIFY(rig->result_win->isVisible());
    }

    void replaced_overlay_delivers_no_region()
    {
        ShellRig rig({}, QStringLiteral("k"));
        rig->start_capture();
        QPointer<SelectOverlay> first = rig->overlay;
        rig->start_capture();
        QPointer<SelectOverlay> second = rig->overlay;
        QVERIFY(first && second && first != second);
        // The replaced overlay's settle timer may still fire before its
        // deletion: its region opens nothing and leaves the current overlay.
        Q_EMIT first->region_selected(1, 2, 30, 40);
        QVERIFY(!rig->result_win);
        QVERIFY(rig.grab.calls.empty());
        // The late signal must not clear the slot either, or the overlay now on screen would be
        // lost to the window.
        QCOMPARE(rig->overlay.data(), second.data());
        Q_EMIT second->region_selected(5, 6, 30, 40);
        QVERIFY(rig->result_win);
        QCOMPARE(rig.grab.calls.size(), size_t(1));
        // Left is 5, from the second overlay's region. The first one's would have given 1.
        QCOMPARE(rig.grab.calls[0].left, 5);
        QVERIFY(!rig->overlay);
    }

    void windows_keep_the_provider_they_were_made_with()
    {
        ShellRig rig(R"({"provider": "gemini"})", QStringLiteral("k1"), QStringLiteral("c1"));
        rig->on_region(0, 0, 4, 4);
        QPointer<ResultWindow> before = rig->result_win;
        // Index 0 is the relay, which takes the code "c1" and not the API key "k1". Changing the
        // box alone is not enough; the save below makes it count.
        rig->provider_box->setCurrentIndex(0);
        rig->save_and_apply();
        // The open window keeps its provider and key as a pair. Only the window made after the
        // save gets "kelvora" with "c1".
        QCOMPARE(before->provider, QStringLiteral("gemini"));
        QCOMPARE(before->api_key, QStringLiteral("k1"));
        rig->on_region(0, 0, 4, 4);
        QCOMPARE(rig->result_win->provider, QStringLiteral("kelvora"));
        QCOMPARE(rig->result_win->api_key, QStringLiteral("c1"));
    }

    void unknown_provider_is_used_until_a_save()
    {
        // The combo shows the relay, but only the saved record counts.
        ShellRig rig(R"({"provider": "bard"})", QStringLiteral("k1"), QStringLiteral("c1"));
        // An unknown name falls back to index 0 in the box. Had the routes gone by the box, the
        // window below would have "kelvora" and "c1" in place of "bard" and "k1".
        QCOMPARE(rig->provider_box->currentIndex(), 0);
        rig->start_capture();
        QVERIFY(rig->overlay);
        rig->on_region(0, 0, 4, 4);
        QCOMPARE(rig->result_win->provider, QStringLiteral("bard"));
        QCOMPARE(rig->result_win->api_key, QStringLiteral("k1"));
    }

    // A provider that is not a text is an unknown provider like any other,
    // never the default one.
    void provider_of_another_type_is_unknown()
    {
        ShellRig rig(R"({"provider": 5})", QStringLiteral("k1"));
        QCOMPARE(rig->provider_box->currentIndex(), 0);
        rig->on_region(0, 0, 4, 4);
        QVERIFY(rig->result_win);
        // The chat says that the provider is unknown. A fallback to the default provider would
        // have sent a request instead of giving this answer.
        QTRY_COMPARE(rig->result_win->chat->toPlainText(), QStringLiteral("אוסטרל: ספק לא מוכר."));
    }

    void failed_grab_tells_the_user_and_keeps_running()
    {
        ShellRig rig({}, QStringLiteral("k"));
        rig.grab.fail_with = QStringLiteral("The X server refused the grab.");
        // The spy stands on the tray's own signal, so the title and text of a balloon can be
        // checked without a desktop showing it.
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        rig->on_region(0, 0, 10, 10);
        QVERIFY(!rig->result_win);
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][0].toString(), QStringLiteral("אוסטרל"));
        QCOMPARE(balloons[0][1].toString(), QStringLiteral("The X server refused the grab."));

        // With the failure lifted, the same call opens a window: the failed grab left nothing
        // behind that blocks the next one.
        rig.grab.fail_with.clear();
        rig->on_region(0, 0, 10, 10);
        QVERIFY(rig->result_win);
    }

    void close_hides_with_a_balloon()
    {
        ShellRig rig;
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        rig->show();
        // close() returns false because the window refuses the close event, yet it hides itself.
        // This is what keeps the program in the tray.
        QVERIFY(!rig->close());
        QVERIFY(rig->isHidden());
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][0].toString(), QStringLiteral("אוסטרל"));
        QCOMPARE(balloons[0][1].toString(), QStringLiteral("התוכנה ממשיכה לרוץ ברקע."));
        QCOMPARE(balloons[0][2].toInt(), 2000);
        // Still answering hotkeys.
        QCOMPARE(rig.hook.registered().size(), 3);
        rig->tray->settings_action->trigger();
        QVERIFY(rig->isVisible());

        // A minimised window is brought back, not left in the task bar.
        rig->showMinimized();
        QVERIFY(rig->isMinimized());
        rig->tray->settings_action->trigger();
        QVERIFY(rig->isVisible());
        QVERIFY(!rig->isMinimized());
    }

    // At log-off or shutdown the session manager closes every window, and a
    // window that refuses makes the system give the log-off up.
    void close_while_the_session_ends_is_accepted()
    {
        ShellRig rig;
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        QVERIFY(rig->session_ending);
        // Asks the window's real check first, then replaces it below, since a test cannot bring
        // about a log-off.
        QVERIFY(!rig->session_ending()); // no session is ending in a test
        rig->session_ending = [] { return true; };
        rig->show();
        // The same call as in close_hides_with_a_balloon, but accepted, and without a balloon.
        QVERIFY(rig->close());
        QVERIFY(rig->isHidden());
        QCOMPARE(balloons.count(), 0);
    }

    void quit_removes_hotkeys_hides_tray_and_exits_zero()
    {
        ShellRig rig({}, QStringLiteral("k"));
        rig->on_region(0, 0, 4, 4); // an open chat window does not hold the exit
        QVERIFY(rig->tray->is_visible());
        // Posted so that the exit is chosen once exec() is running. A quit asked for before the
        // loop starts would have no effect, and exec() would not return.
        QTimer::singleShot(0, rig->tray->quit_action, &QAction::trigger);
        QCOMPARE(qApp->exec(), 0);
        // One removal for each of the capture, files and live hotkeys.
        QCOMPARE(rig.hook.removals, 3);
        QVERIFY(rig.hook.registered().isEmpty());
        QVERIFY(!rig->tray->is_visible());
        QVERIFY(!rig->current_hotkey && !rig->current_files_hotkey && !rig->current_live_hotkey);
    }

    void files_route_raises_restores_or_replaces()
    {
        ShellRig rig(R"({"provider": "claude"})", QStringLiteral("k"));
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+f")), 1);
        QTRY_VERIFY(rig->files_win);
        QPointer<FilesWindow> first = rig->files_win;
        QVERIFY(first->isVisible());
        QCOMPARE(first->provider, QStringLiteral("claude"));
        QCOMPARE(first->api_key, QStringLiteral("k"));
        QCOMPARE(first->cfg, &rig->cfg);
        QCOMPARE(first->windowTitle(), QStringLiteral("אוסטרל - שאל על קבצים"));
        QCOMPARE(first->layoutDirection(), Qt::RightToLeft);

        // Visible: the same window, with its files, is raised.
        first->loaded_paths.insert(QStringLiteral("/kept"));
        rig->tray->menu->actions().at(1)->trigger();
        QCOMPARE(rig->files_win, first);
        // The made-up path serves as a marker: it survives only if the window was neither rebuilt
        // nor emptied.
        QVERIFY(first->loaded_paths.contains(QStringLiteral("/kept")));

        // Minimised: brought back, not left in the task bar.
        first->showMinimized();
        QVERIFY(first->isMinimized());
        rig->open_files_window();
        QCOMPARE(rig->files_win, first);
        QVERIFY(!first->isMinimized());
        QVERIFY(first->isVisible());

        // Closed: the next opening makes a new, empty window.
        first->close();
        rig->open_files_window();
        QVERIFY(rig->files_win && rig->files_win != first);
        QVERIFY(rig->files_win->isVisible());
        QVERIFY(rig->files_win->loaded_paths.isEmpty());
        QTRY_VERIFY(!first);
    }

    // The rig's dialogs record each question and give back files_answer. It is empty for the first
    // click, which acts like a cancelled dialog: the question is logged but no files are
    // announced.
    void files_window_picks_through_the_dialogs()
    {
        ShellRig rig({}, QStringLiteral("k"));
        rig->open_files_window();
        FilesWindow* w = rig->files_win;
        QSignalSpy dropped(w->drop, &DropZone::files_dropped);
        QTest::mouseClick(w->drop, Qt::LeftButton);
        QCOMPARE(rig.dialogs.asked, QStringList{QStringLiteral("files:בחר קבצים")});
        QCOMPARE(rig.dialogs.owners.value(0), w);
        QCOMPARE(dropped.count(), 0);
        rig.dialogs.files_answer = QStringList{rig_home() + QStringLiteral("/nothing-here.txt")};
        QTest::mouseClick(w->drop, Qt::MiddleButton);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped[0][0].toStringList(), rig.dialogs.files_answer);
        QTRY_VERIFY(!w->collecting());
        // The chosen path was passed on, but there is no such file, so collecting ends with zero
        // loaded.
        QCOMPARE(w->files_label->text(), QStringLiteral("נטענו 0 קבצים: "));
    }

    void replaced_files_window_finishes_its_request_unheard()
    {
        FakeProvider fake;
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
        // Starts at zero, so the provider's responder blocks in acquire() and the request stays
        // open until the test releases the gate.
        QSemaphore gate;
        fake.set_responder([&gate](const RecordedRequest&) {
            gate.acquire();
            return FakeResponse{200, R"({"content": [{"type": "text", "text": "late answer"}]})"};
        });
        const QByteArray before = qgetenv("OSTREL_CLAUDE_BASE_URL");
        qputenv("OSTREL_CLAUDE_BASE_URL", fake.base_url().toUtf8());
        qputenv("SSL_CERT_FILE", QFile::encodeName(test_ca_file()));
        qputenv("no_proxy", "127.0.0.1,localhost");

        ShellRig rig(R"({"provider": "claude"})", QStringLiteral("k"));
        const QString file = rig_home() + QStringLiteral("/question.txt");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("about this") > 0);
        f.close();
        rig->open_files_window();
        QPointer<FilesWindow> old = rig->files_win;
        old->on_files({file});
        // The file is collected in the background. The question is sent only after that has
        // finished.
        QTRY_VERIFY(!old->collecting());
        old->input->setText(QStringLiteral("what?"));
        old->send_followup();
        // The request must have reached the provider before the window is closed, or there would
        // be no running worker to outlive it.
        QTRY_COMPARE_WITH_TIMEOUT(fake.request_count(), 1, 10000);
        QPointer<AIWorker> worker = old->worker.data();
        QVERIFY(worker);

        old->close();
        rig->open_files_window();
        QPointer<FilesWindow> fresh = rig->files_win;
        QVERIFY(fresh != old);
        QTRY_VERIFY(!old);
        // The window is gone but its worker still runs. If the worker were destroyed along with
        // the window, Qt would abort the process, as it does for any QThread destroyed while
        // running.
        QVERIFY(worker && worker->isRunning());
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
        // Delivers whatever the ending worker left in the queue, so that an answer sent to the
        // wrong window would show in the checks below.
        QCoreApplication::processEvents();
        QVERIFY(fresh->chat->toPlainText().isEmpty());
        QVERIFY(fresh->history->empty());
        QVERIFY(fresh->input->isEnabled());
        qputenv("OSTREL_CLAUDE_BASE_URL", before);
    }

    void live_route_overlay_window_and_tray()
    {
        ShellRig rig({}, QStringLiteral("k"));
        // Reads the tray icon's state from one pixel near its corner: (0, 150, 220) is idle, (230,
        // 60, 60) is watching.
        const auto fill = [&] { return rig->tray->icon->icon().pixmap(32, 32).toImage().pixelColor(1, 1); };
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+l")), 1);
        QTRY_VERIFY(rig->live_overlay);
        QVERIFY(rig->live_overlay->isVisible());
        QVERIFY(!rig->overlay);
        QPointer<SelectOverlay> used = rig->live_overlay;
        Q_EMIT used->region_selected(10, 20, 300, 200);
        QVERIFY(!rig->live_overlay);
        QTRY_VERIFY(!used);

        QPointer<LiveWindow> first = rig->live_win;
        QVERIFY(first && first->isVisible());
        // The cast turns the window's pointer into one to its LiveIndicator base, the type
        // main_ref has, before the addresses are compared.
        QCOMPARE(first->main_ref, static_cast<LiveIndicator*>(rig.win.get()));
        QCOMPARE(first->region.left, 10);
        QCOMPARE(first->region.top, 20);
        QCOMPARE(first->region.width, 300);
        QCOMPARE(first->region.height, 200);
        QCOMPARE(first->provider, QStringLiteral("gemini"));
        QCOMPARE(first->api_key, QStringLiteral("k"));
        QCOMPARE(first->cfg, &rig->cfg);
        // Opening is not watching: nothing is grabbed until the user starts.
        QVERIFY(!first->running);
        QVERIFY(rig.grab.calls.empty());
        QCOMPARE(fill(), QColor(0, 150, 220));

        // The window's own start and stop reach the tray through its back reference.
        first->toggle_btn->click();
        QCOMPARE(fill(), QColor(230, 60, 60));
        QCOMPARE(rig->tray->icon->toolTip(), QStringLiteral("אוסטרל - מעקב חי פעיל!"));
        first->toggle_btn->click();
        QCOMPARE(fill(), QColor(0, 150, 220));

        // Visible: the hotkey and the tray entry raise it, no overlay; a
        // minimised one is brought back.
        first->toggle_btn->click();
        first->showMinimized();
        rig->tray->live_action->trigger();
        QVERIFY(!first->isMinimized());
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+l")), 1);
        // Runs the queued hotkey route. Without it the missing overlay would prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(!rig->live_overlay);
        QCOMPARE(rig->live_win, first);

        // Closing while watching stops it and turns the tray blue; the next
        // hotkey opens the overlay and a new, empty window for its region.
        first->close();
        QVERIFY(!first->running);
        QCOMPARE(fill(), QColor(0, 150, 220));
        rig->start_live();
        QVERIFY(rig->live_overlay);
        // The closed window stays in its slot while the overlay is up. Only the chosen region puts
        // a new one in its place.
        QCOMPARE(rig->live_win, first);
        Q_EMIT rig->live_overlay->region_selected(0, 0, 64, 48);
        QVERIFY(rig->live_win && rig->live_win != first);
        QTRY_VERIFY(!first);
        QVERIFY(rig->live_win->history->empty());
        QCOMPARE(rig->live_win->region.width, 64);
        QVERIFY(rig->live_win->isVisible());
    }

    // Calls the indicator directly, without a live window, to check that colour and tooltip change
    // together and that the colour goes back.
    void live_indicator()
    {
        ShellRig rig;
        const auto fill = [&] { return rig->tray->icon->icon().pixmap(32, 32).toImage().pixelColor(1, 1); };
        QCOMPARE(fill(), QColor(0, 150, 220));
        QCOMPARE(rig->tray->icon->toolTip(),
                 QStringLiteral("אוסטרל - hotkey לבחירת אזור / hotkey שני לשאלות על קבצים"));
        rig->set_live_indicator(true);
        QCOMPARE(fill(), QColor(230, 60, 60));
        QCOMPARE(rig->tray->icon->toolTip(), QStringLiteral("אוסטרל - מעקב חי פעיל!"));
        rig->set_live_indicator(false);
        QCOMPARE(fill(), QColor(0, 150, 220));
    }
};

// Supplies main with an application object and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRouting)
#include "test_routing.moc"
