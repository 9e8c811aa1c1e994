// The chat window on a real X server with a window manager: once an answer
// has arrived the question input holds the keyboard focus, so the next
// question can be typed at once. (On the offscreen platform no window is
// ever active, so nothing there can tell.)
#include "core/i18n.h"
#include "screen/result_window.h"
#include "tests/support/xdotool.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace ostrel;

namespace {

const QString NO_PROVIDER = QStringLiteral("none"); // answers at once: "ספק לא מוכר."
const QString PNG_B64 = QStringLiteral(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

bool _idle(const ChatWindowBase& w)
{
    return !w.worker_running() && w.input->isEnabled();
}

// Keys as the X server delivers them to whichever window has the focus.
bool _keys(const QStringList& keys)
{
    return test::xdotool(QStringList{QStringLiteral("key")} << keys);
}

} // namespace

class TestChatWindowX11 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = test::xdotool_missing())
            QSKIP(why);
        set_language(QStringLiteral("he"));
    }

    void focus_returns_to_the_input_after_each_answer()
    {
        ResultWindow w(NO_PROVIDER, QString());
        w.show_it();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.start_new(PNG_B64);
        // While busy the input is disabled and gives the focus away.
        QVERIFY(!w.input->isEnabled());
        QTRY_VERIFY(_idle(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.input));
        QVERIFY(w.isActiveWindow());

        // Typed on the real keyboard: the question reaches the input and
        // Return sends it, with nothing clicked first.
        QVERIFY(
            _keys({QStringLiteral("w"), QStringLiteral("h"), QStringLiteral("y"), QStringLiteral("Return")}));
        QTRY_COMPARE(int(w.history->size()), 4);
        QCOMPARE(w.history->at(2).text, QStringLiteral("why"));
        QTRY_VERIFY(_idle(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.input));
        QCOMPARE(w.input->text(), QString());
    }
};

QTEST_MAIN(TestChatWindowX11)
#include "test_chat_window_x11.moc"
