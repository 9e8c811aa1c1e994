// Every control of every window has a name a screen reader can say, in the
// language of the run: the settings window and the explain, files (with its
// search section) and live windows, opened as the program opens them.
#include "files/drop_zone.h"
#include "files/files_window.h"
#include "live/live_window.h"
#include "screen/result_window.h"
#include "shell_rig.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// What a user can press, type into, pick from or drop onto.
bool _interactive(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const DropZone*>(w);
}

// A control's own parts (a spin box's entry, a combo box's list) are named
// through the control.
bool _inside_control(const QWidget* w, const QWidget* top)
{
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (_interactive(p))
            return true;
    return false;
}

QString accessible_name(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

bool _has_hebrew(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0590 && c.unicode() <= 0x05FF)
            return true;
    return false;
}

// Enough to find the widget in the code: its class, its window, and the text
// a sighted user sees on or in it.
QString _describe(const QWidget* w)
{
    QString seen;
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        seen = button->text();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        seen = !edit->placeholderText().isEmpty()      ? edit->placeholderText()
               : edit->echoMode() == QLineEdit::Normal ? edit->text()
                                                       : QString();
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char('#') + w->objectName();
    text += QStringLiteral(" in \"") + w->window()->windowTitle() + QLatin1Char('"');
    if (!seen.isEmpty())
        text += QStringLiteral(" showing \"") + seen + QLatin1Char('"');
    return text;
}

// The interactive widgets of `top`, and one line for each that has no name,
// or (in English) a name that was left in Hebrew.
QList<QWidget*> _walk(QWidget* top, QStringList& problems)
{
    QList<QWidget*> found;
    const bool english = LANG() == QLatin1String("en");
    const auto* main_window = qobject_cast<const MainWindow*>(top);
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!_interactive(w) || _inside_control(w, top))
            continue;
        found << w;
        const QString name = accessible_name(w);
        if (name.trimmed().isEmpty())
            problems << QStringLiteral("no accessible name: ") + _describe(w);
        // The language box names each language in that language.
        else if (english && _has_hebrew(name) && !(main_window && w == main_window->lang_box))
            problems << QStringLiteral("Hebrew name \"") + name + QStringLiteral("\" in English: ") +
                            _describe(w);
    }
    return found;
}

// The settings window with the search on and a key, so that every window
// opens; the configured language matches the run's.
QByteArray _config()
{
    return QByteArrayLiteral(R"({"provider": "gemini", "search_enabled": true, "lang": ")") +
           LANG().toLatin1() + QByteArrayLiteral("\"}");
}

} // namespace

class TestAccessibleNames final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { set_language(QStringLiteral("he")); }

    void every_window_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("he") << QStringLiteral("he");
        QTest::newRow("en") << QStringLiteral("en");
    }

    void every_window()
    {
        QFETCH(QString, lang);
        set_language(lang);
        ShellRig rig(_config(), QStringLiteral("k"));
        rig->on_region(10, 10, 40, 30);
        rig->open_files_window();
        rig->on_live_region(10, 10, 40, 30);
        QVERIFY(rig->result_win);
        QVERIFY(rig->files_win);
        QVERIFY(rig->live_win);
        QVERIFY(rig->files_win->search_input);
        // The explain window's request (to a closed port) is over before the
        // process ends.
        QTRY_VERIFY_WITH_TIMEOUT(!rig->result_win->worker_running(), 20000);

        QStringList problems;
        QList<QWidget*> found;
        for (QWidget* top : std::initializer_list<QWidget*>{rig.win.get(), rig->result_win.data(),
                                                            rig->files_win.data(), rig->live_win.data()})
            found += _walk(top, problems);
        for (const QString& problem : problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), "controls without a proper name, listed above");

        // The walk reached the controls that have no caption of their own.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 rig->key_edit, rig->media_days, rig->lang_box, rig->result_win->chat, rig->result_win->input,
                 rig->files_win->drop, rig->files_win->search_input, rig->files_win->search_results,
                 rig->live_win->instr})
            QVERIFY2(found.contains(w), qPrintable(_describe(w)));
    }

    // An entry is named by the label beside it, or where none is, by the
    // hint it shows while empty.
    void entries_named_by_their_labels_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("he") << QStringLiteral("he");
        QTest::newRow("en") << QStringLiteral("en");
    }

    void entries_named_by_their_labels()
    {
        QFETCH(QString, lang);
        set_language(lang);
        ShellRig rig(_config(), QStringLiteral("k"));
        rig->open_files_window();
        rig->on_live_region(10, 10, 40, 30);
        QVERIFY(rig->files_win && rig->live_win);

        const std::pair<QWidget*, QString> cases[] = {
            {rig->key_edit, t("מפתח API:")},
            {rig->hotkey_edit, t("קיצור לבחירת אזור במסך:")},
            {rig->files_hotkey_edit, t("קיצור לחלון שאלות על קבצים:")},
            {rig->live_hotkey_edit, t("קיצור למעקב חי (Live):")},
            {rig->media_days, t("ימי שמירה למדיה (ישן יותר נמחק אוטומטית):")},
            {rig->files_win->input, rig->files_win->input->placeholderText()},
            {rig->files_win->search_input, rig->files_win->search_input->placeholderText()},
            {rig->live_win->instr, rig->live_win->instr->placeholderText()},
            {rig->live_win->input, rig->live_win->input->placeholderText()},
        };
        for (const auto& [widget, expected] : cases) {
            QVERIFY2(!expected.isEmpty(), qPrintable(_describe(widget)));
            QCOMPARE(accessible_name(widget), expected);
        }

        // The key's entry follows its label when the provider changes it.
        rig->provider_box->setCurrentIndex(rig->provider_box->findData(QStringLiteral("kelvora")));
        QCOMPARE(accessible_name(rig->key_edit), t("קוד מנוי (מתקבל בהרשמה בקלבורה):"));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "test_accessible_names.moc"
