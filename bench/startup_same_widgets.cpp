// A floor for the start-up benchmark: a program that shows what ostrel shows
// at start and nothing else. The application style sheet and font, a tray
// icon drawn the same way with the same menu, and a right-to-left settings
// form with the same widgets, texts of the same length and the same wrapped
// notes; no configuration, credential store, hotkeys or archive clean-up.
// It leaves the same way ostrel does under OSTREL_BENCH_EXIT_WHEN_IDLE.
#include "app/app_stylesheet.h"
#include "bench/exit_when_idle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The label has no parent yet; the layout it is added to hands it to the window. Plain text stops
// Qt from guessing at markup. Wrapping makes the height depend on the width, which is why
// _build_form asks for its height at a given width.
QLabel* _note(const QString& text, const char* style)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

// Needs the QApplication, and its font already set, because the letter is drawn in a copy of the
// application font.
QIcon _tray_icon()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting. What the circle
    // leaves uncovered stays transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 150, 220));
    p.setPen(Qt::NoPen);
    // 4 + 56 = 60 of 64, which leaves a margin of 4 pixels on each side.
    p.drawEllipse(4, 4, 56, 56);
    QFont font = QApplication::font();
    font.setPixelSize(36);
    font.setBold(true);
    p.setFont(font);
    // Text is drawn with the pen, which was switched off above to give the circle no outline.
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("א"));
    // Painting is finished before the image is read into a pixmap.
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

// Fills an empty window that has no layout yet. Widgets and inner layouts are made without a
// parent and pass to the window when their layout joins `lay`, so nothing here is deleted by hand.
// No signals are connected: the controls are there to be created, laid out and painted.
void _build_form(QWidget& window)
{
    const char* const hint_style = "color: gray; font-size: 11px; margin-right: 18px;";
    const char* const note_style = "color: gray; font-size: 11px;";
    window.setWindowTitle(QStringLiteral("אוסטרל - הגדרות"));
    // Mirrors the rows as well: the first widget added to a horizontal row stands at the right.
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(480, 700);
    auto* lay = new QVBoxLayout(&window);

    auto* lang_row = new QHBoxLayout;
    lang_row->addWidget(new QLabel(QStringLiteral("שפה / Language:")));
    auto* lang_box = new QComboBox;
    lang_box->addItem(QStringLiteral("עברית"), QStringLiteral("he"));
    lang_box->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // The stretch of 1 gives the box the width that the label leaves over.
    lang_row->addWidget(lang_box, 1);
    lay->addLayout(lang_row);

    lay->addWidget(new QLabel(QStringLiteral("בחר ספק AI:")));
    auto* provider_box = new QComboBox;
    for (const char* label : {"קלבורה (מנוי)", "Gemini (Google)", "Claude (Anthropic)", "GPT (OpenAI)"})
        provider_box->addItem(QString::fromUtf8(label));
    // Indexes start at 0, so this selects the second entry.
    provider_box->setCurrentIndex(1);
    lay->addWidget(provider_box);

    lay->addWidget(new QLabel(QStringLiteral("מפתח API:")));
    auto* key_edit = new QLineEdit;
    key_edit->setEchoMode(QLineEdit::Password);
    lay->addWidget(key_edit);
    auto* join_link = new QLabel(QStringLiteral("אין לך קוד? <a href=\"https://relay.invalid/join.html\">"
                                                "להצטרפות למנוי (25 ₪ לחודש) לחץ כאן</a>"));
    join_link->setTextFormat(Qt::RichText);
    join_link->setOpenExternalLinks(true);
    join_link->setStyleSheet(QStringLiteral("font-size: 12px;"));
    // Created and styled but not shown. An explicit hide survives the window's show(), and the
    // layout gives a hidden widget no space.
    join_link->hide();
    lay->addWidget(join_link);

    struct Row
    {
        const char* label;
        const char* value;
    };
    const Row hotkeys[] = {{"קיצור לבחירת אזור במסך:", "ctrl+alt+a"},
                           {"קיצור לחלון שאלות על קבצים:", "ctrl+alt+f"},
                           {"קיצור למעקב חי (Live):", "ctrl+alt+l"}};
    for (const Row& row : hotkeys) {
        lay->addWidget(new QLabel(QString::fromUtf8(row.label)));
        // The source strings are UTF-8, so they need fromUtf8 here rather than the Latin-1
        // conversion that _note uses for its ASCII style.
        lay->addWidget(new QLineEdit(QString::fromUtf8(row.value)));
    }

    lay->addWidget(new QCheckBox(QStringLiteral("הפעל חיפוש קבצים במחשב")));
    lay->addWidget(_note(QStringLiteral("מאפשר לשאול בחלון הקבצים 'איפה הקובץ...' ולמצוא קבצים לפי שם. "
                                        "אוסטרל סורק את שמות הקבצים בלבד (לא את התוכן) ושומר אותם באינדקס "
                                        "מקומי במחשב שלך בלבד - שום דבר לא נשלח לאינטרנט חוץ משאלת החיפוש "
                                        "עצמה."),
                         hint_style));
    auto* dirs_row = new QHBoxLayout;
    // Only the note stretches, so the two buttons keep their natural width at the end of the row.
    dirs_row->addWidget(_note(QStringLiteral("תיקיות לסריקה: /home/user/Documents"), note_style), 1);
    dirs_row->addWidget(new QPushButton(QStringLiteral("הוסף תיקייה")));
    dirs_row->addWidget(new QPushButton(QStringLiteral("אפס")));
    lay->addLayout(dirs_row);

    lay->addWidget(new QCheckBox(QStringLiteral("שמור קובץ תיעוד של השיחות")));
    lay->addWidget(_note(QStringLiteral("התיעוד נשמר במחשב שלך בלבד ולא נשלח לשום מקום. "
                                        "כולל את השאלות והתשובות עם תאריך ושעה."),
                         hint_style));
    auto* log_row = new QHBoxLayout;
    log_row->addWidget(_note(QStringLiteral("קובץ התיעוד: /home/user/Documents/ostrel_log.txt"), note_style),
                       1);
    log_row->addWidget(new QPushButton(QStringLiteral("בחר מיקום")));
    lay->addLayout(log_row);

    lay->addWidget(new QCheckBox(QStringLiteral("שמור גם צילומי מסך ופריימים של מעקב חי")));
    auto* media_row = new QHBoxLayout;
    media_row->addWidget(new QLabel(QStringLiteral("ימי שמירה למדיה (ישן יותר נמחק אוטומטית):")));
    auto* media_days = new QSpinBox;
    // The range comes first because setValue clamps to the current one, 0 to 99 by default. 14
    // would pass either way, but a value such as 200 would not.
    media_days->setRange(1, 365);
    media_days->setValue(14);
    media_row->addWidget(media_days);
    // Takes up the spare width, so the label and the spin box stay together at the start of the
    // row.
    media_row->addStretch(1);
    lay->addLayout(media_row);

    auto* save_btn = new QPushButton(QStringLiteral("שמור והפעל"));
    // The object name is what an id selector such as #primary in a style sheet matches.
    save_btn->setObjectName(QStringLiteral("primary"));
    lay->addWidget(save_btn);
    lay->addWidget(_note(QStringLiteral("סגירת חלון זה לא סוגרת את התוכנה - היא ממשיכה לרוץ במגש המערכת (ליד "
                                        "השעון)."),
                         note_style));
    auto* status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    lay->addWidget(status);
    auto* credit =
        new QLabel(QStringLiteral("<a href=\"https://relay.invalid/\">אוסטרל</a> · עוזר AI על המסך שלך"));
    credit->setTextFormat(Qt::RichText);
    credit->setAlignment(Qt::AlignCenter);
    credit->setStyleSheet(QStringLiteral("color: gray; font-size: 11px; margin-top: 6px;"));
    lay->addWidget(credit);

    // Must follow the last widget, and use the same 480 as the resize above, since wrapped notes
    // grow taller as the width shrinks. The window only ever grows: a need of 760 gives 480 x 760,
    // while 650 leaves it at 700.
    const int needed = lay->totalHeightForWidth(480);
    if (needed > window.height())
        window.resize(480, needed);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, whose platform plugin reads the variable when it loads. A
    // value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    // Closing the window then leaves the program running with its tray icon, so the event loop
    // ends only when told to.
    app.setQuitOnLastWindowClosed(false);
    // Set before any widget exists, so the form is measured with this font and the tray icon
    // copies it.
    app.setFont(QFont(QStringLiteral("Segoe UI"), 10));
    app.setStyleSheet(QString::fromUtf8(ostrel::APP_STYLESHEET));

    QWidget window;
    _build_form(window);

    QSystemTrayIcon tray;
    // setContextMenu does not take ownership, so the menu has to live as long as the tray icon
    // uses it. Here both last until main returns.
    QMenu menu;
    for (const char* entry : {"בחר אזור עכשיו", "שאל על קבצים", "מעקב חי (Live)", "הגדרות"})
        menu.addAction(QString::fromUtf8(entry));
    menu.addSeparator();
    menu.addAction(QStringLiteral("יציאה"));
    tray.setContextMenu(&menu);
    // The icon is set before show(), as a tray entry without one has nothing to display.
    tray.setIcon(_tray_icon());
    tray.setToolTip(QStringLiteral("אוסטרל - hotkey לבחירת אזור / hotkey שני לשאלות על קבצים"));
    tray.show();

    window.show();
    // Hiding the tray icon happens after "idle" is printed, so it falls outside the start-up time,
    // which ends at that line. The reference to `tray` stays valid because the callback runs
    // inside exec(). Without the environment variable this call does nothing and the program keeps
    // running.
    ostrel::bench::exit_when_idle(app, window, [&tray] { tray.hide(); });
    return app.exec();
}
