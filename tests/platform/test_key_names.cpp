// Hotkey texts as users write them, and the hook's answer where no X server
// can be reached. Runs without a display.

#include "platform/key_names.h"
#include "platform/keyboard_hook.h"

#include <QtTest>

using namespace ostrel;

// Checks how parse_combination turns a hotkey text into modifier bits, a key kind and an index,
// how it words a refusal, and what make_keyboard_hook gives back where no X server answers. Each
// test slot has a _data slot that fills a table; Qt Test runs the slot once per row, and QFETCH
// reads that row's columns by name. The parsing tests share no state, while the hook test changes
// two environment variables of the process and puts them back. The metatype declaration lets a
// KeyKind be stored as a table column.
Q_DECLARE_METATYPE(ostrel::KeyKind)

class TestKeyNames final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_names_data();
    void parses_names();
    void rejects_bad_text_data();
    void rejects_bad_text();
    void no_x_server_gives_null_hook_data();
    void no_x_server_gives_null_hook();
};

// The index depends on the kind: letters count from a = 0, so l is 11 and z is 25; digits and
// function keys carry their own number; the other kinds leave it at 0.
void TestKeyNames::parses_names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("modifiers");
    QTest::addColumn<KeyKind>("kind");
    QTest::addColumn<int>("index");

    // Unsigned like its column, because Qt Test checks the type of a cell against the column it
    // lands in.
    const unsigned ca = MODIFIER_CTRL | MODIFIER_ALT;
    QTest::newRow("default capture") << "ctrl+alt+a" << ca << KeyKind::letter << 0;
    // Case and the blanks around each part must not matter.
    QTest::newRow("upper case, blanks") << "  Ctrl + ALT + L " << ca << KeyKind::letter << 11;
    QTest::newRow("control, z") << "control+shift+z" << (MODIFIER_CTRL | MODIFIER_SHIFT) << KeyKind::letter
                                << 25;
    QTest::newRow("windows") << "windows+e" << MODIFIER_SUPER << KeyKind::letter << 4;
    QTest::newRow("super") << "Super+d" << MODIFIER_SUPER << KeyKind::letter << 3;
    QTest::newRow("win") << "win+alt+9" << (MODIFIER_SUPER | MODIFIER_ALT) << KeyKind::digit << 9;
    // The key may stand before its modifiers.
    QTest::newRow("key first") << "a+ctrl" << MODIFIER_CTRL << KeyKind::letter << 0;
    // Both words set the same bit, so naming a modifier twice is no error, unlike naming two keys.
    QTest::newRow("modifier twice") << "ctrl+control+a" << MODIFIER_CTRL << KeyKind::letter << 0;
    // Written 0u because a plain 0 is an int, which the unsigned column would refuse.
    QTest::newRow("key alone") << "f9" << 0u << KeyKind::function << 9;
    QTest::newRow("f1") << "alt+F1" << MODIFIER_ALT << KeyKind::function << 1;
    QTest::newRow("f24") << "ctrl+f24" << MODIFIER_CTRL << KeyKind::function << 24;
    // Index 0 is also the letter a, so the kind has to be compared along with the index.
    QTest::newRow("digit 0") << "ctrl+0" << MODIFIER_CTRL << KeyKind::digit << 0;
    QTest::newRow("space") << "ctrl+space" << MODIFIER_CTRL << KeyKind::space << 0;
    QTest::newRow("enter") << "ctrl+enter" << MODIFIER_CTRL << KeyKind::enter << 0;
    QTest::newRow("return") << "ctrl+Return" << MODIFIER_CTRL << KeyKind::enter << 0;
    QTest::newRow("tab") << "alt+tab" << MODIFIER_ALT << KeyKind::tab << 0;
    QTest::newRow("esc") << "shift+esc" << MODIFIER_SHIFT << KeyKind::escape << 0;
    QTest::newRow("escape") << "shift+Escape" << MODIFIER_SHIFT << KeyKind::escape << 0;
    QTest::newRow("backspace") << "alt+backspace" << MODIFIER_ALT << KeyKind::backspace << 0;
    QTest::newRow("delete") << "ctrl+alt+delete" << ca << KeyKind::delete_key << 0;
    QTest::newRow("del") << "ctrl+alt+del" << ca << KeyKind::delete_key << 0;
    QTest::newRow("insert") << "shift+insert" << MODIFIER_SHIFT << KeyKind::insert << 0;
    QTest::newRow("ins") << "shift+ins" << MODIFIER_SHIFT << KeyKind::insert << 0;
    QTest::newRow("home") << "ctrl+home" << MODIFIER_CTRL << KeyKind::home << 0;
    QTest::newRow("end") << "ctrl+end" << MODIFIER_CTRL << KeyKind::end << 0;
    // This row and the next four spell one key with a blank, two blanks, nothing, a short form and
    // an underscore; all must give page_up.
    QTest::newRow("page up") << "ctrl+page up" << MODIFIER_CTRL << KeyKind::page_up << 0;
    QTest::newRow("Page  Up") << "ctrl+Page  Up" << MODIFIER_CTRL << KeyKind::page_up << 0;
    QTest::newRow("pageup") << "ctrl+pageup" << MODIFIER_CTRL << KeyKind::page_up << 0;
    QTest::newRow("pgup") << "ctrl+pgup" << MODIFIER_CTRL << KeyKind::page_up << 0;
    QTest::newRow("page_up") << "ctrl+page_up" << MODIFIER_CTRL << KeyKind::page_up << 0;
    QTest::newRow("page down") << "ctrl+page down" << MODIFIER_CTRL << KeyKind::page_down << 0;
    QTest::newRow("pgdn") << "ctrl+pgdn" << MODIFIER_CTRL << KeyKind::page_down << 0;
    QTest::newRow("page-down") << "ctrl+page-down" << MODIFIER_CTRL << KeyKind::page_down << 0;
    QTest::newRow("up") << "alt+up" << MODIFIER_ALT << KeyKind::up << 0;
    QTest::newRow("down") << "alt+down" << MODIFIER_ALT << KeyKind::down << 0;
    QTest::newRow("left") << "alt+left" << MODIFIER_ALT << KeyKind::left << 0;
    QTest::newRow("right") << "alt+Right" << MODIFIER_ALT << KeyKind::right << 0;
    // The blank belongs to the key's name here, so blanks cannot serve as separators between keys.
    QTest::newRow("print screen") << "print screen" << 0u << KeyKind::print_screen << 0;
    QTest::newRow("printscreen") << "shift+PrintScreen" << MODIFIER_SHIFT << KeyKind::print_screen << 0;
    QTest::newRow("prtsc") << "ctrl+prtsc" << MODIFIER_CTRL << KeyKind::print_screen << 0;
}

void TestKeyNames::parses_names()
{
    QFETCH(QString, text);
    QFETCH(unsigned, modifiers);
    QFETCH(KeyKind, kind);
    QFETCH(int, index);

    // toStdString gives UTF-8, the encoding in which the parser receives its text.
    const ParsedCombination parsed = parse_combination(text.toStdString());
    // Shows the parser's own message when a row that should parse is refused.
    QVERIFY2(parsed.ok, parsed.error.c_str());
    // A successful parse must leave no message behind.
    QVERIFY(parsed.error.empty());
    QCOMPARE(parsed.combination.modifiers, modifiers);
    QCOMPARE(parsed.combination.key.kind, kind);
    QCOMPARE(parsed.combination.key.index, index);
}

void TestKeyNames::rejects_bad_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // the combination as the message names it
    QTest::addColumn<QString>("reason");

    // With nothing to name, the message still has its quotes and starts with: Hotkey "":
    QTest::newRow("empty") << ""
                           << ""
                           << "no keys given";
    QTest::newRow("blanks only") << "   "
                                 << ""
                                 << "no keys given";
    QTest::newRow("only modifiers") << "ctrl+alt"
                                    << "ctrl+alt"
                                    << "needs one key";
    QTest::newRow("misspelt") << "ctrl+atl+a"
                              << "ctrl+atl+a"
                              << "unknown key name \"atl\"";
    QTest::newRow("unknown key") << "ctrl+alt+foo"
                                 << "ctrl+alt+foo"
                                 << "unknown key name \"foo\"";
    QTest::newRow("two keys") << "ctrl+a+b"
                              << "ctrl+a+b"
                              << "more than one key";
    QTest::newRow("double plus") << "ctrl++a"
                                 << "ctrl++a"
                                 << "missing";
    // The blank at the end is dropped from the shown text, and the part after the last plus is
    // then empty, which counts as a missing key.
    QTest::newRow("trailing plus") << "ctrl+alt+ "
                                   << "ctrl+alt+"
                                   << "missing";
    QTest::newRow("leading plus") << "+a"
                                  << "+a"
                                  << "missing";
    // f0 and f25 lie just outside the accepted range; f1 and f24, its two ends, are in the table
    // of good names.
    QTest::newRow("f0") << "ctrl+f0"
                        << "ctrl+f0"
                        << "unknown key name \"f0\"";
    QTest::newRow("f25") << "ctrl+f25"
                         << "ctrl+f25"
                         << "unknown key name \"f25\"";
    // Guards against reading the number up to the first non-digit, which would accept this as f1.
    QTest::newRow("f1x") << "ctrl+f1x"
                         << "ctrl+f1x"
                         << "unknown key name \"f1x\"";
    // The letter takes two bytes in UTF-8 and must come back whole in the message.
    QTest::newRow("hebrew letter") << QString::fromUtf8("ctrl+alt+ש") << QString::fromUtf8("ctrl+alt+ש")
                                   << QString::fromUtf8("unknown key name \"ש\"");
    QTest::newRow("two letters") << "ctrl+ab"
                                 << "ctrl+ab"
                                 << "unknown key name \"ab\"";
}

void TestKeyNames::rejects_bad_text()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, reason);

    const ParsedCombination parsed = parse_combination(text.toStdString());
    QVERIFY(!parsed.ok);
    const QString error = QString::fromStdString(parsed.error);
    // For "ctrl+atl+a" the error must begin with: Hotkey "ctrl+atl+a":
    QVERIFY2(error.startsWith(QStringLiteral("Hotkey \"") + shown + QStringLiteral("\": ")),
             qPrintable(error));
    // The reason column holds a fragment, so the wording around it may change without breaking the
    // test.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// An empty value stands for a variable that is not set.
void TestKeyNames::no_x_server_gives_null_hook_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no DISPLAY") << QByteArray() << QByteArray() << "DISPLAY is not set";
    QTest::newRow("Wayland only") << QByteArray() << QByteArray("wayland-0") << "Wayland";
    QTest::newRow("server gone") << QByteArray(":7391") << QByteArray()
                                 << "cannot connect to the X server \":7391\"";
}

// The old values are put back before the first check, since a failing QVERIFY returns at once and
// would leave the changed environment to later rows.
void TestKeyNames::no_x_server_gives_null_hook()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QString, reason);

    const QByteArray saved_display = qgetenv("DISPLAY");
    const QByteArray saved_wayland = qgetenv("WAYLAND_DISPLAY");
    // Unsets on an empty value, so that restoring a variable that was absent does not leave it
    // present but empty.
    auto set = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
#ifdef Q_OS_WIN
    // Comes before the first change to the environment, because QSKIP leaves the function here.
    QSKIP("the hook of X11 sessions; the Windows hook needs no display server");
#endif
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    // The environment is restored before register_hotkey is called, so the hook has to settle why
    // it cannot work while it is being made.
    std::unique_ptr<KeyboardHook> hook = make_keyboard_hook();
    set("DISPLAY", saved_display);
    set("WAYLAND_DISPLAY", saved_wayland);

    // A failure to reach the server does not give a null pointer: the object exists and reports
    // the reason at registration, so callers need no special case.
    QVERIFY(hook);
    const KeyboardHook::Registration registration =
        hook->register_hotkey(QStringLiteral("ctrl+alt+a"), [] {});
    QVERIFY(!registration.handle);
    QVERIFY2(registration.error.contains(reason), qPrintable(registration.error));
    hook->remove(1); // harmless on a hook that has nothing
}

// Runs on a QCoreApplication, which loads no platform plugin and so needs no display.
QTEST_GUILESS_MAIN(TestKeyNames)
#include "test_key_names.moc"
