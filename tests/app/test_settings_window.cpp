// The settings form on recording doubles: provider switch, folders, log path,
// the save and its red texts.
#include "app/app_stylesheet.h"
#include "shell_rig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Compared with the label's whole style sheet, so the window has to set exactly this text; a
// further rule or different spacing would fail the checks that use it.
const QString RED = QStringLiteral("color: red;");

QString _default_log_path()
{
    // The path expected when the record holds no log path. It uses the system's separators because
    // the label and the save picker are checked against it character by character.
    return QDir::toNativeSeparators(rig_home() + QStringLiteral("/Documents/ostrel_log.txt"));
}

// What the user reads: the label without its invisible direction marks.
QString _visible(QString text)
{
    // The four isolate marks and the left-to-right mark are dropped. The right-to-left mark U+200F
    // is not in the list, so one in a label would still make a comparison fail. The text is a
    // copy, so the label itself keeps its marks.
    for (const QChar mark : {QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069), QChar(0x200E)})
        text.remove(mark);
    return text;
}

// Where the text's character at `index` starts on screen, laid out as a plain
// label lays it out, in the direction of its text's first strong letter (the
// right edge for a right-to-left character).
qreal _x_of(const QLabel* label, int index)
{
    // `index` counts the invisible marks too, so it has to be looked up in the label's raw text.
    // An index taken from `_visible()` would point at an earlier character than the one meant.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setTextDirection(label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to hold a whole path on the one line that is created; text that wrapped would
    // fall on a second line and have no position here. The results are good for comparing with
    // each other, not as places in the real label.
    line.setLineWidth(100000);
    layout.endLayout();
    return line.cursorToX(index);
}

// A file that cannot be opened reads as empty. A check that some text is absent therefore also
// passes when there is no file, which is why a test that relies on the file should also look for
// something that must be in it.
QByteArray _config_file()
{
    QFile f(CONFIG_PATH());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A typical test builds a ShellRig, which owns the window and the recording doubles, changes the
// form through the window's own widgets, calls the slot a button would call, and then compares
// four places: the record `cfg`, the file on disk, what the doubles recorded, and the status
// label. A slot whose name ends in `_data` supplies the rows for the test of the same name.
class TestSettingsWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. The language is shared by the whole process and the expected
    // texts are mostly Hebrew, so a test that switches it has to switch it back.
    void initTestCase() { set_language(QStringLiteral("he")); }

    void window_frame()
    {
        ShellRig rig;
        QCOMPARE(rig->windowTitle(), QStringLiteral("אוסטרל - הגדרות"));
        QCOMPARE(rig->layoutDirection(), Qt::RightToLeft);
        // 480 x 700, taller only when the wrapped notes need it.
        QCOMPARE(rig->width(), 480);
        QVERIFY(rig->height() >= 700);
        QVERIFY(rig->height() >= rig->layout()->totalHeightForWidth(480));
        // The object name is what a style sheet selector can match, so renaming the button would
        // silently drop its special look.
        QCOMPARE(rig->save_btn->objectName(), QStringLiteral("primary"));
        QCOMPARE(rig->status->text(), QString());
        QCOMPARE(rig->provider_box->count(), 4);
        // The item data is the value stored in the record; the item text is what the user sees.
        // Other tests select by position, so the order matters: 0 is the relay, 1 Gemini, 2 Claude
        // and 3 GPT.
        QCOMPARE(rig->provider_box->itemData(0).toString(), QStringLiteral("kelvora"));
        QCOMPARE(rig->provider_box->itemText(0), KELVORA_PROVIDER_LABEL());
        QCOMPARE(rig->provider_box->itemText(1), QStringLiteral("Gemini (Google)"));
        QCOMPARE(rig->provider_box->itemData(3).toString(), QStringLiteral("gpt"));
        QVERIFY(rig->search_hint->text().startsWith(QStringLiteral("מאפשר לשאול")));
        QVERIFY(rig->search_hint->text().endsWith(QStringLiteral("חוץ משאלת החיפוש עצמה.")));
        QVERIFY(rig->credit->text().contains(QStringLiteral("<a href=\"https://")));
    }

    void english_run()
    {
        set_language(QStringLiteral("en"));
        ShellRig rig(R"({"lang": "en", "provider": "kelvora"})");
        // The window keeps the texts it was built with, so the language can go back to Hebrew at
        // once. Doing it before the checks matters: a failed check returns from the function, and
        // later tests would then run in English.
        set_language(QStringLiteral("he"));
        QCOMPARE(rig->windowTitle(), QStringLiteral("Ostrel - Settings"));
        QCOMPARE(rig->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(rig->tray->menu->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(rig->lang_box->currentIndex(), 1);
        QCOMPARE(rig->key_label->text(), QStringLiteral("Subscription code (received when signing up):"));
        QVERIFY(rig->join_link->text().startsWith(QStringLiteral("No code yet? <a href=\"https://")));
        QVERIFY(
            rig->join_link->text().endsWith(QStringLiteral("\">Click here to subscribe (25 NIS/month)</a>")));
        QCOMPARE(_visible(rig->log_path_label->text()), QStringLiteral("Log file: ") + _default_log_path());
        // The '&' is shown, not taken for the mark of a shortcut letter.
        QCOMPARE(rig->save_btn->text(), QStringLiteral("Save && Activate"));
        QVERIFY(QKeySequence::mnemonic(rig->save_btn->text()).isEmpty());
    }

    void wrapped_notes_are_never_cut_off_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Hebrew") << QStringLiteral("he");
    }

    // Every wrapped note gets the height its text needs at the window's
    // width, also once the join link appears or the folder list grows.
    void wrapped_notes_are_never_cut_off()
    {
        QFETCH(QString, lang);
        set_language(lang);
        ShellRig rig(R"({"provider": "gemini"})");
        set_language(QStringLiteral("he"));
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.win.get()));
        // Lists the wrapped labels that are lower than their text needs at their present width.
        // Pending events run first, because a changed text makes the layout resize later, not at
        // once. An empty result means nothing is cut; otherwise the failure message shows the
        // texts concerned.
        const auto cut = [&] {
            QCoreApplication::processEvents();
            QStringList out;
            for (QLabel* label : rig->findChildren<QLabel*>())
                if (label->isVisible() && label->wordWrap() &&
                    label->height() < label->heightForWidth(label->width()))
                    out << label->text();
            return out.join(QLatin1Char('\n'));
        };
        QCOMPARE(cut(), QString());
        rig->provider_box->setCurrentIndex(0); // the relay: the join link appears
        QVERIFY(rig->join_link->isVisible());
        QCOMPARE(cut(), QString());
        for (int i = 0; i < 6; ++i) {
            // Each round picks a different folder, because the same folder added twice is listed
            // once and the label would stop growing.
            rig.dialogs.answer = rig_root().filePath(QStringLiteral("folder-with-a-long-name-%1").arg(i));
            rig->add_search_dir();
        }
        QCOMPARE(cut(), QString());
        // The store's failure reason ends up in the status label, so a long reason makes that
        // label grow as well. The typed key gives the save something to store, and so something to
        // fail on.
        rig.credentials.fail_with =
            QStringLiteral("The credential store refused access: ") + QString(200, QLatin1Char('x'));
        rig->key_edit->setText(QStringLiteral("k"));
        rig->save_and_apply();
        QCOMPARE(cut(), QString());
    }

    void provider_switch_data()
    {
        // `selected` is the expected position in the provider box, and `relay` tells which of the
        // two credentials the entry should show. An unknown name and a missing one fall back
        // differently: "bard" selects position 0, while no file at all selects position 1.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("relay");
        QTest::newRow("relay stored") << QByteArray(R"({"provider": "kelvora"})") << 0 << true;
        QTest::newRow("gemini stored") << QByteArray(R"({"provider": "gemini"})") << 1 << false;
        QTest::newRow("claude stored") << QByteArray(R"({"provider": "claude"})") << 2 << false;
        QTest::newRow("unknown provider selects the relay")
            << QByteArray(R"({"provider": "bard"})") << 0 << true;
        QTest::newRow("no file: gemini") << QByteArray() << 1 << false;
    }

    void provider_switch()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, selected);
        QFETCH(bool, relay);
        // The two credentials have different texts, so the content of the entry tells which one
        // was loaded.
        ShellRig rig(config, QStringLiteral("the-api-key"), QStringLiteral("the-code"));
        QCOMPARE(rig->provider_box->currentIndex(), selected);
        QCOMPARE(rig->key_edit->echoMode(), QLineEdit::Password);
        QCOMPARE(rig->key_label->text(),
                 relay ? QStringLiteral("קוד מנוי (מתקבל בהרשמה בקלבורה):") : QStringLiteral("מפתח API:"));
        QCOMPARE(rig->key_edit->text(), relay ? QStringLiteral("the-code") : QStringLiteral("the-api-key"));
        QCOMPARE(rig->join_link->isHidden(), !relay);

        // Every switch refills the entry from the record; unsaved typing is lost.
        rig->key_edit->setText(QStringLiteral("typed but not saved"));
        // Goes to the other kind of provider: from the relay to position 1, from an own-key
        // provider to position 0.
        rig->provider_box->setCurrentIndex(relay ? 1 : 0);
        QCOMPARE(rig->key_edit->text(), relay ? QStringLiteral("the-api-key") : QStringLiteral("the-code"));
        QCOMPARE(rig->join_link->isHidden(), relay);
        QCOMPARE(rig->key_edit->echoMode(), QLineEdit::Password);
        // Back at the first provider the stored credential appears again, which shows that the
        // typed text was dropped on the switch and not written to the record.
        rig->provider_box->setCurrentIndex(selected);
        QCOMPARE(rig->key_edit->text(), relay ? QStringLiteral("the-code") : QStringLiteral("the-api-key"));

        // The own-key providers share one key.
        rig->provider_box->setCurrentIndex(2);
        const QString claude = rig->key_edit->text();
        rig->provider_box->setCurrentIndex(3);
        QCOMPARE(rig->key_edit->text(), claude);
        QCOMPARE(claude, QStringLiteral("the-api-key"));
    }

    void join_link_points_at_the_relay_sign_up_page()
    {
        ShellRig rig(R"({"provider": "kelvora"})");
        const QString html = rig->join_link->text();
        QVERIFY(html.startsWith(QStringLiteral("אין לך קוד? <a href=\"https://")));
        QVERIFY(html.contains(QStringLiteral("/join.html\">להצטרפות למנוי (25 ₪ לחודש) לחץ כאן</a>")));
        // Without this a QLabel only emits a signal when a link is clicked, and no browser would
        // open.
        QVERIFY(rig->join_link->openExternalLinks());
        QCOMPARE(rig->join_link->textFormat(), Qt::RichText);
    }

    void search_dirs()
    {
        ShellRig rig;
        const QString prefix = QStringLiteral("תיקיות לסריקה: ");
        // The label joins the folders with " | ", the same separator the expected text is built
        // with.
        QCOMPARE(_visible(rig->dirs_label->text()),
                 prefix + default_search_dirs().join(QStringLiteral(" | ")));

        // A cancelled picker changes nothing.
        rig->add_search_dir();
        // The double records a request as its kind, a colon and the title. With no answer set it
        // behaves like a picker the user cancelled.
        QCOMPARE(rig.dialogs.asked.last(), QStringLiteral("folder:בחר תיקייה לסריקה"));
        // The picker must belong to the window, so that it opens over the form and not as a stray
        // window.
        QCOMPARE(rig.dialogs.owners.last(), rig.win.get());
        QCOMPARE(rig->cfg.search_dirs(), default_search_dirs());

        const QString extra = rig_root().filePath(QStringLiteral("פרויקטים"));
        rig.dialogs.answer = extra;
        rig->add_search_dir();
        // The same folder is picked a second time. The list must not take it twice, so the
        // expected list below has just one entry more than the defaults.
        rig->add_search_dir();
        // Kept as the system writes paths, like the defaults.
        const QString shown = QDir::toNativeSeparators(extra);
        QCOMPARE(rig->cfg.search_dirs(), default_search_dirs() << shown);
        QCOMPARE(_visible(rig->dirs_label->text()),
                 prefix + (default_search_dirs() << shown).join(QStringLiteral(" | ")));

        rig->reset_search_dirs();
        QCOMPARE(rig->cfg.search_dirs(), default_search_dirs());
        QCOMPARE(_visible(rig->dirs_label->text()),
                 prefix + default_search_dirs().join(QStringLiteral(" | ")));
    }

    void empty_stored_dirs_show_the_defaults()
    {
        // An empty list counts as not set: the form shows the default folders, not an empty line.
        ShellRig rig(R"({"search_dirs": []})");
        QCOMPARE(_visible(rig->dirs_label->text()),
                 QStringLiteral("תיקיות לסריקה: ") + default_search_dirs().join(QStringLiteral(" | ")));
    }

    void log_path()
    {
        ShellRig rig;
        QCOMPARE(_visible(rig->log_path_label->text()),
                 QStringLiteral("קובץ התיעוד: ") + _default_log_path());

        rig->choose_log_path();
        // For a save picker the record also holds the suggested path and the file filter,
        // separated by "|". The suggestion is the path the label shows, even though it is not
        // stored anywhere.
        QCOMPARE(rig.dialogs.asked.last(), QStringLiteral("save:בחר מיקום לקובץ התיעוד|") +
                                               _default_log_path() + QStringLiteral("|קבצי טקסט (*.txt)"));
        // The default is worked out for display only. The record stays empty until the user picks
        // a path, and a cancelled picker must not store the suggestion.
        QCOMPARE(rig->cfg.log_path(), QString());

        // Chosen, the path is in the shared record at once, before any save.
        const QString chosen = rig_root().filePath(QStringLiteral("logs/שיחות.txt"));
        rig.dialogs.answer = chosen;
        rig->choose_log_path();
        QCOMPARE(rig->cfg.log_path(), chosen);
        QCOMPARE(_visible(rig->log_path_label->text()),
                 QStringLiteral("קובץ התיעוד: ") + QDir::toNativeSeparators(chosen));
        QVERIFY(!_config_file().contains("logs"));

        // A name that looks like markup is shown as it is.
        const QString odd = rig_root().filePath(QStringLiteral("<b>x</b>/log.txt"));
        rig.dialogs.answer = odd;
        rig->choose_log_path();
        QCOMPARE(_visible(rig->log_path_label->text()),
                 QStringLiteral("קובץ התיעוד: ") + QDir::toNativeSeparators(odd));
        // Confirms that the example is a real one: a label left to detect the format by itself
        // would take this text for markup and hide the tags. Without this line the checks of the
        // plain text format could pass on a harmless name.
        QVERIFY(Qt::mightBeRichText(_visible(rig->log_path_label->text())));
        QCOMPARE(rig->log_path_label->textFormat(), Qt::PlainText);
        QCOMPARE(rig->dirs_label->textFormat(), Qt::PlainText);
    }

    void paths_read_as_written_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("Hebrew") << QStringLiteral("he");
        QTest::newRow("English") << QStringLiteral("en");
    }

    // A path in a label of either direction reads left to right as written:
    // the leading "/" first, then each folder in its order, Hebrew ones too.
    void paths_read_as_written()
    {
        QFETCH(QString, lang);
        // Two Hebrew folders stand next to each other after Latin ones. That covers both places
        // where the order can turn: at the leading slash and between the Hebrew names.
        const QString path = QStringLiteral("/tmp/x/home/דנה/מסמכים");
        set_language(lang);
        ShellRig rig("{\"search_dirs\": [\"" + path.toUtf8() + "\"], \"log_path\": \"" + path.toUtf8() +
                     "/log.txt\"}");
        set_language(QStringLiteral("he"));
        // Shown with the system's separators.
        const QString shown = QDir::toNativeSeparators(path);
        for (const QLabel* label : {rig->dirs_label, rig->log_path_label}) {
            const QString text = label->text();
            QVERIFY(_visible(text).endsWith(
                label == rig->dirs_label ? shown
                                         : shown + QDir::toNativeSeparators(QStringLiteral("/log.txt"))));
            // The positions are taken in the raw text, marks included, as `_x_of()` expects. The
            // words before the path contain no separator, so the first one found is the path's
            // leading slash.
            const int slash = text.indexOf(QDir::separator());
            const int tmp = text.indexOf(QLatin1String("tmp"));
            const int dana = text.indexOf(QStringLiteral("דנה"));
            const int docs = text.indexOf(QStringLiteral("מסמכים"));
            // In a right-to-left label a bare leading slash takes the direction of the line and
            // would be drawn to the right of "tmp".
            QVERIFY2(_x_of(label, slash) < _x_of(label, tmp), qPrintable(text));
            QVERIFY2(_x_of(label, tmp) < _x_of(label, dana), qPrintable(text));
            // Without direction marks two Hebrew names with only a slash between them form one
            // right-to-left run, and the second folder would be drawn to the left of the first.
            QVERIFY2(_x_of(label, dana) < _x_of(label, docs), qPrintable(text));
        }
    }

    void language_label_takes_the_window_direction_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Hebrew") << QStringLiteral("he");
    }

    // The bilingual label reads in the window's direction ("שפה / Language:"
    // left to right in English), its text unchanged: it looks exactly like a
    // plain label whose direction a mark in front of the text forces.
    void language_label_takes_the_window_direction()
    {
        QFETCH(QString, lang);
        set_language(lang);
        ShellRig rig;
        set_language(QStringLiteral("he"));
        // The label is reached through its row, so it has to stay the first item there. The cast
        // gives null if something else takes that place, and the next check stops the test before
        // the pointer is used.
        auto* label = qobject_cast<QLabel*>(rig->lang_row->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("שפה / Language:"));
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.win.get()));
        // Draws the same text with a direction mark in front, in a label of the same size and
        // parent, so that the font, the colours and the background match and the direction is all
        // that can differ.
        const auto looks = [&](QChar mark) {
            QLabel plain(mark + label->text(), rig.win.get());
            plain.setGeometry(label->geometry());
            plain.show();
            return plain.grab().toImage();
        };
        const QImage shown = label->grab().toImage();
        const bool rtl = lang == QLatin1String("he");
        QVERIFY(shown == looks(rtl ? QChar(0x200F) : QChar(0x200E)));
        // The opposite direction must look different. Without this the check above would prove
        // nothing if both directions happened to draw the same picture.
        QVERIFY(shown != looks(rtl ? QChar(0x200E) : QChar(0x200F)));
    }

    void combo_text_starts_where_the_window_reads_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("Hebrew") << QStringLiteral("he");
        QTest::newRow("English") << QStringLiteral("en");
    }

    // The chosen entry stands at the right of the field in a right-to-left
    // window, at the left in a left-to-right one.
    void combo_text_starts_where_the_window_reads()
    {
        QFETCH(QString, lang);
        set_language(lang);
        ShellRig rig;
        set_language(QStringLiteral("he"));
        // The style is set on the whole application, because the padding and the arrow it gives
        // the boxes decide where the text starts. It is taken off again at the end so that later
        // tests run without it.
        qApp->setStyleSheet(QString::fromUtf8(APP_STYLESHEET));
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.win.get()));
        for (QComboBox* combo : {rig->lang_box, rig->provider_box}) {
            const QImage image = combo->grab().toImage();
            // The bounds start inverted, `left` at the image width and `right` at -1, so that an
            // image without any dark pixel leaves `right` below `left` and is reported as "no text
            // drawn".
            int left = image.width(), right = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() < 70 && c.green() < 80 && c.blue() < 90) { // the text, not the grey arrow
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            QVERIFY2(right > left, "no text drawn");
            // The text has to reach within 30 pixels of the edge where reading starts. In a box
            // 300 pixels wide, the last dark pixel must lie beyond x = 270 in Hebrew, and the
            // first one before x = 30 in English.
            if (lang == QLatin1String("he"))
                QVERIFY2(right > image.width() - 30,
                         qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
            else
                QVERIFY2(left < 30, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        }
        qApp->setStyleSheet(QString());
    }

    void save_with_emptied_hotkeys()
    {
        // The stored combinations differ from the defaults, so that falling back to the defaults
        // shows as a change. The key is there because a save without a credential keeps the window
        // open and shows no balloon.
        ShellRig rig(
            R"({"hotkey": "ctrl+shift+1", "files_hotkey": "ctrl+shift+2", "live_hotkey": "ctrl+shift+3"})",
            QStringLiteral("k"));
        QCOMPARE(rig.hook.registered(),
                 QStringList({QStringLiteral("ctrl+shift+1"), QStringLiteral("ctrl+shift+2"),
                              QStringLiteral("ctrl+shift+3")}));
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        // A window that was never shown counts as hidden, so the later check that the save hides
        // it means something only after this.
        rig->show();
        // An entry of blanks and an emptied one are treated alike: both fall back to the default
        // combination of that field.
        rig->hotkey_edit->setText(QStringLiteral("  "));
        rig->files_hotkey_edit->clear();
        rig->live_hotkey_edit->clear();
        rig->save_and_apply();

        QCOMPARE(rig->cfg.text(KEY_HOTKEY), QStringLiteral("ctrl+alt+a"));
        QCOMPARE(rig->cfg.text(KEY_FILES_HOTKEY), QStringLiteral("ctrl+alt+f"));
        QCOMPARE(rig->cfg.text(KEY_LIVE_HOTKEY), QStringLiteral("ctrl+alt+l"));
        QCOMPARE(rig.hook.registered(),
                 QStringList({QStringLiteral("ctrl+alt+a"), QStringLiteral("ctrl+alt+f"),
                              QStringLiteral("ctrl+alt+l")}));
        // The three old combinations were each given back to the hook once, so none stays
        // registered beside its replacement.
        QCOMPARE(rig.hook.removals, 3);
        QVERIFY(_config_file().contains("\"hotkey\": \"ctrl+alt+a\""));
        // The entries are not refilled.
        QCOMPARE(rig->hotkey_edit->text(), QStringLiteral("  "));
        QVERIFY(rig->isHidden());
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][0].toString(), QStringLiteral("אוסטרל - נשמר!"));
        QCOMPARE(balloons[0][1].toString(), QStringLiteral("ctrl+alt+a = בחירת אזור | ctrl+alt+f = קבצים | "
                                                           "ctrl+alt+l = מעקב חי"));
        QCOMPARE(balloons[0][2].toInt(), 3500);

        // The old combinations are gone, the new ones fire.
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+shift+1")), 0);
        QCOMPARE(rig.hook.press(QStringLiteral("ctrl+alt+a")), 1);
    }

    void save_stores_the_form()
    {
        // A key the program does not know is put in the file to check that a save writes it back
        // and does not drop it.
        ShellRig rig(R"({"provider": "gemini", "zzz_unknown": [1, 2]})", QStringLiteral("old-key"),
                     QStringLiteral("old-code"));
        // The provider has to be switched before the code is typed, because a switch refills the
        // entry from the record and would wipe the typed text.
        rig->provider_box->setCurrentIndex(0);
        // Blanks and tabs around a pasted code are cut off: "  new-code \t" is stored as
        // "new-code".
        rig->key_edit->setText(QStringLiteral("  new-code \t"));
        rig->search_check->setChecked(true);
        rig->log_check->setChecked(true);
        rig->media_check->setChecked(true);
        rig->media_days->setValue(30);
        rig->save_and_apply();

        QCOMPARE(rig->cfg.provider(), QStringLiteral("kelvora"));
        QCOMPARE(rig->cfg.kelvora_code(), QStringLiteral("new-code"));
        // The entry is saved to the credential of the selected provider. The key of the own-key
        // providers keeps its old value, although the save started from a Gemini record.
        QCOMPARE(rig->cfg.api_key(), QStringLiteral("old-key"));
        QCOMPARE(rig.credentials.secrets[QString::fromLatin1(KELVORA_CODE_ENTRY)],
                 QStringLiteral("new-code"));
        QVERIFY(rig->cfg.search_enabled() && rig->cfg.log_enabled() && rig->cfg.log_media());
        QCOMPARE(rig->cfg.media_keep_days(), 30);
        const QByteArray file = _config_file();
        QVERIFY(file.contains("\"media_keep_days\": 30"));
        QVERIFY(file.contains("zzz_unknown"));
        // Credentials go to the credential store and must not reach the settings file, neither the
        // new code nor the key that was there before. The checks above prove that the file was
        // really written.
        QVERIFY(!file.contains("new-code"));
        QVERIFY(!file.contains("old-key"));
    }

    void language_notice_once()
    {
        ShellRig rig({}, QStringLiteral("k"));
        // The double keeps the notice open until `dismiss()`, so the test can look at the state in
        // between: the file is already written, but the hotkeys are not yet registered again.
        rig.dialogs.hold = true;
        rig->hotkey_edit->setText(QStringLiteral("ctrl+alt+q"));
        rig->lang_box->setCurrentIndex(1);
        rig->save_and_apply();

        QCOMPARE(rig.dialogs.asked.size(), 1);
        QCOMPARE(rig.dialogs.asked[0],
                 QStringLiteral("inform:אוסטרל / Ostrel|שינוי השפה ייכנס לתוקף בהפעלה הבאה של התוכנה.\n"
                                "The language change will take effect the next time the app starts."));
        QCOMPARE(rig.dialogs.owners[0], rig.win.get());
        QVERIFY(_config_file().contains("\"lang\": \"en\""));
        // The rest waits for the notice to be dismissed.
        QVERIFY(!rig.hook.registered().contains(QStringLiteral("ctrl+alt+q")));
        rig.dialogs.dismiss();
        QVERIFY(rig.hook.registered().contains(QStringLiteral("ctrl+alt+q")));

        // The record now says "en" and the box still does too, so this save changes no language
        // and must not ask again.
        rig->save_and_apply();
        QCOMPARE(rig.dialogs.asked.size(), 1);
        // Nothing in the running program changes language.
        QCOMPARE(LANG(), QStringLiteral("he"));
        QCOMPARE(rig->save_btn->text(), QStringLiteral("שמור והפעל"));
    }

    void language_absent_counts_as_hebrew()
    {
        // With no language stored, saving the Hebrew selection is not a change, so there is no
        // notice. A stored value that is neither language behaves differently and does bring one.
        ShellRig rig(R"({"provider": "gemini"})", QStringLiteral("k"));
        QCOMPARE(rig->lang_box->currentIndex(), 0);
        rig->save_and_apply();
        QVERIFY(rig.dialogs.asked.isEmpty());
    }

    void media_days_clamp_data()
    {
        // Numbers outside 1 to 365 are moved to the nearer end: 400 becomes 365 and -3 becomes 1.
        // Zero is the exception; it counts as not set and gives 14, not 1. A fraction loses its
        // decimals, and 1e300, which fits no int, must still end at 365.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("shown");
        QTest::newRow("zero means the default") << QByteArray(R"({"media_keep_days": 0})") << 14;
        QTest::newRow("absent") << QByteArray() << 14;
        QTest::newRow("above the range") << QByteArray(R"({"media_keep_days": 400})") << 365;
        QTest::newRow("negative") << QByteArray(R"({"media_keep_days": -3})") << 1;
        QTest::newRow("in range") << QByteArray(R"({"media_keep_days": 7})") << 7;
        QTest::newRow("wrong type") << QByteArray(R"({"media_keep_days": "many"})") << 14;
        QTest::newRow("text of a number") << QByteArray(R"({"media_keep_days": "7"})") << 7;
        QTest::newRow("fraction") << QByteArray(R"({"media_keep_days": 7.5})") << 7;
        QTest::newRow("huge") << QByteArray(R"({"media_keep_days": 1e300})") << 365;
    }

    // The form and the clean-up at start read the retention alike: the
    // folders deleted are the ones the shown value says, and a save keeps it.
    void media_days_agree_with_the_clean_up()
    {
        const QString log = rig_root().filePath(QStringLiteral("agree/log.txt"));
        // The media folder lies beside the log file, so the log path given to the rig decides
        // which folder is cleaned up.
        QDir media(rig_root().filePath(QStringLiteral("agree/ostrel_media")));
        const QDate today = QDate::currentDate();
        const QString eight = today.addDays(-8).toString(QStringLiteral("yyyy-MM-dd"));
        const QString six = today.addDays(-6).toString(QStringLiteral("yyyy-MM-dd"));
        // Both folders must exist before the rig is built, because the clean-up runs while the
        // program starts. With 7 days kept, the folder 8 days old has to go and the one 6 days old
        // has to stay.
        QVERIFY(media.mkpath(eight) && media.mkpath(six));
        ShellRig rig("{\"media_keep_days\": \"7\", \"log_path\": \"" + log.toUtf8() + "\"}");
        QCOMPARE(rig->media_days->value(), 7);
        QVERIFY(!media.exists(eight));
        QVERIFY(media.exists(six));
        rig->save_and_apply();
        QVERIFY(_config_file().contains("\"media_keep_days\": 7"));
        media.removeRecursively();
    }

    void media_days_clamp()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, shown);
        ShellRig rig(config);
        QCOMPARE(rig->media_days->minimum(), 1);
        QCOMPARE(rig->media_days->maximum(), 365);
        QCOMPARE(rig->media_days->value(), shown);
        rig->save_and_apply();
        // After a save the record holds the value that was shown, so a stored 400 is replaced by
        // 365 and a wrong type by 14.
        QCOMPARE(rig->cfg.media_keep_days(), shown);
    }

    void check_boxes_follow_the_record()
    {
        ShellRig rig(R"({"search_enabled": true, "log_enabled": false, "log_media": "yes"})");
        QVERIFY(rig->search_check->isChecked());
        QVERIFY(!rig->log_check->isChecked());
        QVERIFY(rig->media_check->isChecked()); // the truth of the stored value
        // Other types follow the same rule as the text above: 1 is true, while 0 and an empty list
        // are false.
        ShellRig numbers(R"({"search_enabled": 1, "log_enabled": 0, "log_media": []})");
        QVERIFY(numbers->search_check->isChecked());
        QVERIFY(!numbers->log_check->isChecked());
        QVERIFY(!numbers->media_check->isChecked());
    }

    // A "lang" that is neither "he" nor "en", of any type, selects Hebrew in
    // the combo; saving it is a change of language.
    void odd_language_selects_hebrew_and_a_save_changes_it()
    {
        // The stored 5 differs from the "he" that the box yields, so the save counts as a change
        // and brings the notice, although the window was in Hebrew all along.
        ShellRig rig(R"({"lang": 5})", QStringLiteral("k"));
        QCOMPARE(rig->lang_box->currentIndex(), 0);
        rig->save_and_apply();
        QCOMPARE(rig.dialogs.asked.size(), 1);
        QVERIFY(_config_file().contains("\"lang\": \"he\""));
    }

    void save_without_credential_stays_open_in_red()
    {
        ShellRig rig;
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        rig->show();
        rig->save_and_apply();
        QVERIFY(rig->isVisible());
        QCOMPARE(rig->status->text(), QStringLiteral("נשמר, אבל חסר מפתח/קוד - הכנס אותו כדי להתחיל."));
        QCOMPARE(rig->status->styleSheet(), RED);
        QCOMPARE(balloons.count(), 0);
        // Every setting was still saved and the hotkeys registered anew.
        QVERIFY(!_config_file().isEmpty());
        QCOMPARE(rig.hook.registered().size(), 3);
    }

    void missing_key_is_shown_with_other_problems_data()
    {
        // A missing key keeps the window open whatever else went wrong. With a key, a desktop that
        // has no hotkeys at all lets the window close, unlike a single rejected combination, which
        // keeps it open.
        QTest::addColumn<bool>("no_hook");
        QTest::addColumn<bool>("with_key");
        QTest::addColumn<bool>("stays_open");
        QTest::newRow("bad combination, no key") << false << false << true;
        QTest::newRow("no hook at all, no key") << true << false << true;
        QTest::newRow("no hook at all, a key") << true << true << false;
    }

    // A missing credential is never hidden behind another message, and a
    // desktop without any global hotkeys does not stop a save from
    // confirming: its reason waits in `status` for the next showing.
    void missing_key_is_shown_with_other_problems()
    {
        QFETCH(bool, no_hook);
        QFETCH(bool, with_key);
        QFETCH(bool, stays_open);
        const QString missing = QStringLiteral("נשמר, אבל חסר מפתח/קוד - הכנס אותו כדי להתחיל.");
        const QString no_x = QStringLiteral("Global hotkeys are unavailable: no X server.");
        ShellRig rig({}, with_key ? QStringLiteral("k") : QString());
        if (no_hook)
            rig.hook.unavailable = no_x;
        else
            rig.hook.reject << QStringLiteral("ctrl+alt+q");
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        rig->show();
        if (!no_hook)
            rig->hotkey_edit->setText(QStringLiteral("ctrl+alt+q"));
        rig->save_and_apply();
        QCOMPARE(rig->isVisible(), stays_open);
        QCOMPARE(balloons.count(), stays_open ? 0 : 1);
        // The red text is there even in the row where the window has closed, ready for the next
        // time it is shown.
        QCOMPARE(rig->status->styleSheet(), RED);
        const QString text = rig->status->text();
        QCOMPARE(text.contains(missing), !with_key);
        QVERIFY2(text.contains(no_hook ? no_x : QStringLiteral("ctrl+alt+q")), qPrintable(text));
        // The three hotkeys fail for the same reason, but the user should read it once and not
        // three times.
        QCOMPARE(text.count(no_x), no_hook ? 1 : 0);
    }

    void failed_save_is_shown_in_red()
    {
        ShellRig rig({}, QStringLiteral("k"));
        // A folder where the file should be: the store cannot write it.
        QVERIFY(QDir().mkpath(CONFIG_PATH()));
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        rig->show();
        rig->save_and_apply();
        // Removed before the checks, because a failed check leaves the function at once and the
        // folder would then block the settings file in later tests.
        QDir(CONFIG_PATH()).removeRecursively();
        QVERIFY(rig->isVisible());
        QCOMPARE(rig->status->styleSheet(), RED);
        QVERIFY(rig->status->text().contains(QDir::toNativeSeparators(CONFIG_PATH())));
        QCOMPARE(balloons.count(), 0);
    }

    void unreachable_credential_store_is_shown_in_red()
    {
        ShellRig rig({}, QStringLiteral("k"));
        // Set after the start, so that the first key was still read normally and only the save
        // meets the failure.
        rig.credentials.fail_with = QStringLiteral("The Secret Service is not running.");
        rig->show();
        rig->key_edit->setText(QStringLiteral("new-key"));
        rig->save_and_apply();
        QVERIFY(rig->isVisible());
        QCOMPARE(rig->status->styleSheet(), RED);
        QVERIFY(rig->status->text().contains(QStringLiteral("The Secret Service is not running.")));
        // The message quotes the store's reason but must not repeat the secret, which would then
        // be readable on screen.
        QVERIFY(!rig->status->text().contains(QStringLiteral("new-key")));
        // Kept for this run.
        QCOMPARE(rig->active_key(), QStringLiteral("new-key"));
    }

    // A write the store did not answer in time was reported as failed; when
    // the store finally answers, the user is told what came of it.
    void late_credential_outcome_is_told()
    {
        ShellRig rig({}, QStringLiteral("k"));
        // The window puts its own callback into the store when it is built. The test calls it
        // directly, in the store's place.
        QVERIFY(rig.credentials.late);
        QSignalSpy balloons(rig->tray, &Tray::message_shown);
        using Late = CredentialStore::LateOutcome;
        rig.credentials.late(Late{Late::Op::Write, QStringLiteral("Ostrel/api_key"), {true, {}, {}}});
        QTRY_COMPARE(balloons.count(), 1); // delivered on the GUI thread, later
        QVERIFY(rig->status->text().contains(QStringLiteral("saved Ostrel/api_key after all")));
        // Good news must not be red, even though it arrives in the same label that shows failures.
        QVERIFY(rig->status->styleSheet() != RED);

        rig.credentials.late(Late{Late::Op::Remove,
                                  QStringLiteral("Ostrel/kelvora_code"),
                                  {false, {}, QStringLiteral("The keyring is locked.")}});
        QTRY_COMPARE(balloons.count(), 2);
        QCOMPARE(rig->status->styleSheet(), RED);
        QVERIFY(rig->status->text().contains(QStringLiteral("failed to remove Ostrel/kelvora_code")));
        QVERIFY(rig->status->text().contains(QStringLiteral("The keyring is locked.")));

        // Gone with the window: the store has no one left to tell.
        rig.win.reset();
        // The window has to take its callback out of the store when it is destroyed; a late answer
        // would otherwise call into an object that is gone.
        QVERIFY(!rig.credentials.late);
    }

    void failed_hotkey_is_shown_in_red_and_the_others_work()
    {
        ShellRig rig({}, QStringLiteral("k"));
        // The name is rejected by the hook, and it also looks like markup, so one test covers both
        // the error text and the way it is quoted.
        rig.hook.reject << QStringLiteral("ctrl+alt+<b>nope</b>");
        rig->show();
        rig->files_hotkey_edit->setText(QStringLiteral("ctrl+alt+<b>nope</b>"));
        rig->save_and_apply();
        QVERIFY(rig->isVisible());
        QCOMPARE(rig->status->styleSheet(), RED);
        // What the user typed is quoted as typed, not taken for markup.
        QVERIFY(rig->status->text().contains(QStringLiteral("ctrl+alt+<b>nope</b>")));
        QCOMPARE(rig->status->textFormat(), Qt::PlainText);
        // One rejected combination does not stop the others: the first and the third are
        // registered, and the slot of the failed one stays empty.
        QCOMPARE(rig.hook.registered(),
                 QStringList({QStringLiteral("ctrl+alt+a"), QStringLiteral("ctrl+alt+l")}));
        QVERIFY(!rig->current_files_hotkey);

        // Fixed and saved again: the red text goes with the balloon.
        rig->files_hotkey_edit->setText(QStringLiteral("ctrl+alt+f"));
        // The rejected name is no longer in the form, so this save succeeds completely, hides the
        // window and clears the red text of the previous attempt.
        rig->save_and_apply();
        QVERIFY(rig->isHidden());
        QCOMPARE(rig->status->text(), QString());
    }

    void unreadable_credential_store_at_start_is_shown_in_red()
    {
        rig_root();
        FakeKeyboardHook hook;
        FakeScreenGrab grab;
        FakeCredentialStore credentials;
        FakeShell shell;
        FakeDialogs dialogs;
        // The store has to fail before the window reads it. ShellRig builds its window at once, so
        // this test puts the parts together by hand. The doubles are declared before the window
        // and are therefore destroyed after it.
        credentials.fail_with = QStringLiteral("The Secret Service is locked.");
        MainWindow win(*qApp, Backends{hook, grab, credentials, shell, &dialogs});
        // The credentials are read apart from the constructor, so the red text can be relied on
        // only after this wait.
        win.wait_for_credentials();
        QCOMPARE(win.status->styleSheet(), RED);
        QVERIFY(win.status->text().contains(QStringLiteral("The Secret Service is locked.")));
        QCOMPARE(hook.registered().size(), 3);
    }

    // The system's dialogs: the save returns while the notice is open (no
    // nested loop), and the rest follows its dismissal.
    void system_notice_does_not_block()
    {
        rig_root();
        // A file left by an earlier test might already say "en"; choosing English would then be no
        // change, and no notice would appear.
        QFile::remove(CONFIG_PATH());
        FakeKeyboardHook hook;
        FakeScreenGrab grab;
        FakeCredentialStore credentials;
        FakeShell shell;
        credentials.secrets[QString::fromLatin1(API_KEY_ENTRY)] = QStringLiteral("k");
        // No dialogs are passed here, unlike in the test above, so the window uses the system's
        // own and the notice is a real QMessageBox.
        MainWindow win(*qApp, Backends{hook, grab, credentials, shell});
        win.wait_for_credentials();
        win.show();
        win.hotkey_edit->setText(QStringLiteral("ctrl+alt+z"));
        win.lang_box->setCurrentIndex(1);
        win.save_and_apply();

        auto* box = win.findChild<QMessageBox*>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(box->isModal());
        QCOMPARE(box->windowTitle(), QStringLiteral("אוסטרל / Ostrel"));
        QVERIFY(!hook.registered().contains(QStringLiteral("ctrl+alt+z")));
        // Dismissing the box runs the rest of the save before `click()` returns, so the checks
        // below need no waiting.
        box->button(QMessageBox::Ok)->click();
        QVERIFY(hook.registered().contains(QStringLiteral("ctrl+alt+z")));
        QVERIFY(win.isHidden());
    }

    void system_pickers_report_only_a_choice()
    {
        QWidget owner;
        // Tested without the main window: any widget can own the dialogs, and the callback
        // collects what was chosen.
        SystemDialogs dialogs;
        QStringList picked;
        const auto record = [&](const QString& path) { picked << path; };

        dialogs.pick_folder(&owner, QStringLiteral("t"), record);
        auto* dialog = owner.findChild<QFileDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        dialog->reject();
        QVERIFY(picked.isEmpty());

        dialogs.pick_save_file(&owner, QStringLiteral("t"), rig_home() + QStringLiteral("/a.txt"),
                               QStringLiteral("Text (*.txt)"), record);
        // The rejected dialog is deleted later, by the event loop. Waiting until a single one is
        // left makes sure that `findChild()` returns the new dialog and not the old one.
        QTRY_VERIFY(owner.findChildren<QFileDialog*>().size() == 1);
        dialog = owner.findChild<QFileDialog*>();
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The signal is sent directly, in place of a user choosing a file, so the test does not
        // depend on how the dialog is operated.
        Q_EMIT dialog->fileSelected(rig_home() + QStringLiteral("/b.txt"));
        QCOMPARE(picked, QStringList{rig_home() + QStringLiteral("/b.txt")});
    }

    void bad_hotkey_at_start_is_reported_not_fatal()
    {
        // An empty combination in the record is reported at start and not replaced by the default.
        // That differs from a save, where an emptied entry becomes the default. The other two
        // hotkeys still work.
        ShellRig rig(R"({"hotkey": ""})", QStringLiteral("k"));
        QCOMPARE(rig->status->styleSheet(), RED);
        QVERIFY(!rig->status->text().isEmpty());
        QVERIFY(!rig->current_hotkey);
        QVERIFY(rig->current_files_hotkey && rig->current_live_hotkey);
    }
};

// Supplies `main()` with the QApplication that the widgets and `qApp` need. The generated file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
