// The settings form of MainWindow: its widgets, the folder and log-path
// choosers, and the save.
#include "ai/endpoints.h"
#include "app/main_window.h"
#include "app/settings_dialogs.h"
#include "app/tray.h"
#include "core/i18n.h"
#include "screen/conversation_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <utility>

namespace ostrel {

namespace {

constexpr int SETTINGS_WIDTH = 480;
constexpr int SETTINGS_HEIGHT = 700;
constexpr int SAVED_BALLOON_MS = 3500;

const char* const KELVORA = "kelvora";

const char* const HINT_STYLE = "color: gray; font-size: 11px; margin-right: 18px;";
const char* const NOTE_STYLE = "color: gray; font-size: 11px;";

// The provider combo's entries, in order, each with its key as its data. The
// relay's label has no fixed text: it is KELVORA_PROVIDER_LABEL(), in the
// language of the run.
struct ProviderEntry
{
    const char* key;
    const char* label;
};
constexpr ProviderEntry PROVIDERS[] = {
    {"kelvora", nullptr},
    {"gemini", "Gemini (Google)"},
    {"claude", "Claude (Anthropic)"},
    {"gpt", "GPT (OpenAI)"},
};

// The relay's sign-up page lives on the relay's own host.
QString KELVORA_JOIN_URL()
{
    return QStringLiteral("https://") + relay_host() + QStringLiteral("/join.html");
}

QLabel* _note(const QString& text, const char* style)
{
    // Plain: folder and file names are shown as they are, never as markup.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

QLabel* _link_label(const QString& html)
{
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    return label;
}

// Buttons and check boxes take an '&' for the mark of a shortcut letter and
// hide it ("Save & Activate" would read "Save  Activate" and grab Alt+Space).
QString _literal(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A plain label takes its direction from its text's first letter, so the
// bilingual language label would read ":Language / שפה" in an English window.
// This one is laid out in the window's direction, its text unchanged.
class DirectedLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        const int m = margin();
        const QRect area = contentsRect().adjusted(m, m, -m, -m);
        const Qt::LayoutDirection direction = layoutDirection();
        const int flags =
            int(QStyle::visualAlignment(direction, alignment())) |
            (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
        style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
    }
};

// The style sheet draws a combo box's text at the left of its field whatever
// the direction; in a right-to-left window it belongs at the right, where the
// text of every other field starts.
class DirectedComboBox final : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (layoutDirection() != Qt::RightToLeft || isEditable()) {
            QComboBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QString text = option.currentText;
        option.currentText.clear(); // the icon, if any, as the style places it
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        const QRect field =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        style()->drawItemText(&painter, field, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter,
                              palette(), isEnabled(), text, QPalette::Text);
    }
};

QString _trimmed_or(const QLineEdit* edit, const char* fallback)
{
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// A path in a label reads as written in either direction: isolated as
// left-to-right text, so a Linux path's leading "/" stays in front of it in a
// right-to-left window, and with a left-to-right mark after each separator,
// so folders with Hebrew names keep their order instead of being swapped by
// the bidirectional algorithm. All of it is invisible.
QString _isolated_path(QString path)
{
    const QChar lri(0x2066), pdi(0x2069), lrm(0x200E);
    for (int i = path.size() - 1; i >= 0; --i)
        if (path.at(i) == QLatin1Char('/') || path.at(i) == QLatin1Char('\\'))
            path.insert(i + 1, lrm);
    return lri + path + pdi;
}

QStringList _dirs_or_defaults(const AppConfig& cfg)
{
    QStringList dirs = cfg.search_dirs();
    return dirs.isEmpty() ? default_search_dirs() : dirs;
}

} // namespace

void MainWindow::_build_form()
{
    setWindowTitle(t("אוסטרל - הגדרות"));
    setLayoutDirection(layout_direction());
    resize(SETTINGS_WIDTH, SETTINGS_HEIGHT);
    auto* lay = new QVBoxLayout(this);

    lang_row = new QHBoxLayout;
    auto* lang_label = new DirectedLabel(QStringLiteral("שפה / Language:"));
    lang_label->setTextFormat(Qt::PlainText);
    lang_row->addWidget(lang_label);
    lang_box = new DirectedComboBox;
    lang_box->addItem(QStringLiteral("עברית"), QStringLiteral("he"));
    lang_box->addItem(QStringLiteral("English"), QStringLiteral("en"));
    lang_box->setCurrentIndex(cfg.text(KEY_LANG) == QLatin1String("en") ? 1 : 0);
    lang_row->addWidget(lang_box, 1);
    lay->addLayout(lang_row);

    auto* provider_label = new QLabel(t("בחר ספק AI:"));
    lay->addWidget(provider_label);
    provider_box = new DirectedComboBox;
    for (const ProviderEntry& entry : PROVIDERS)
        provider_box->addItem(entry.label ? QString::fromLatin1(entry.label) : KELVORA_PROVIDER_LABEL(),
                              QString::fromLatin1(entry.key));
    // An unknown provider selects the first entry, the relay.
    provider_box->setCurrentIndex(std::max(0, provider_box->findData(cfg.provider())));
    lay->addWidget(provider_box);

    key_label = new QLabel(t("מפתח API:"));
    lay->addWidget(key_label);
    key_edit = new QLineEdit;
    key_edit->setEchoMode(QLineEdit::Password);
    lay->addWidget(key_edit);
    join_link = _link_label(t("אין לך קוד? <a href=\"") + KELVORA_JOIN_URL().toHtmlEscaped() +
                            t("\">להצטרפות למנוי (25 ₪ לחודש) לחץ כאן</a>"));
    join_link->setStyleSheet(QStringLiteral("font-size: 12px;"));
    join_link->hide();
    lay->addWidget(join_link);

    auto* hotkey_label = new QLabel(t("קיצור לבחירת אזור במסך:"));
    lay->addWidget(hotkey_label);
    hotkey_edit = new QLineEdit(cfg.text(KEY_HOTKEY));
    lay->addWidget(hotkey_edit);
    auto* files_hotkey_label = new QLabel(t("קיצור לחלון שאלות על קבצים:"));
    lay->addWidget(files_hotkey_label);
    files_hotkey_edit = new QLineEdit(cfg.text(KEY_FILES_HOTKEY));
    lay->addWidget(files_hotkey_edit);
    auto* live_hotkey_label = new QLabel(t("קיצור למעקב חי (Live):"));
    lay->addWidget(live_hotkey_label);
    live_hotkey_edit = new QLineEdit(cfg.text(KEY_LIVE_HOTKEY));
    lay->addWidget(live_hotkey_edit);

    search_check = new QCheckBox(_literal(t("הפעל חיפוש קבצים במחשב")));
    search_check->setChecked(cfg.search_enabled());
    lay->addWidget(search_check);
    search_hint = _note(t("מאפשר לשאול בחלון הקבצים 'איפה הקובץ...' ולמצוא קבצים לפי שם. ") +
                            t("אוסטרל סורק את שמות הקבצים בלבד (לא את התוכן) ושומר אותם באינדקס מקומי ") +
                            t("במחשב שלך בלבד - שום דבר לא נשלח לאינטרנט חוץ משאלת החיפוש עצמה."),
                        HINT_STYLE);
    lay->addWidget(search_hint);

    dirs_row = new QHBoxLayout;
    dirs_label = _note(_dirs_text(), NOTE_STYLE);
    dirs_row->addWidget(dirs_label, 1);
    add_dir_btn = new QPushButton(_literal(t("הוסף תיקייה")));
    connect(add_dir_btn, &QPushButton::clicked, this, &MainWindow::add_search_dir);
    dirs_row->addWidget(add_dir_btn);
    reset_dirs_btn = new QPushButton(_literal(t("אפס")));
    connect(reset_dirs_btn, &QPushButton::clicked, this, &MainWindow::reset_search_dirs);
    dirs_row->addWidget(reset_dirs_btn);
    lay->addLayout(dirs_row);

    log_check = new QCheckBox(_literal(t("שמור קובץ תיעוד של השיחות")));
    log_check->setChecked(cfg.log_enabled());
    lay->addWidget(log_check);
    log_hint = _note(t("התיעוד נשמר במחשב שלך בלבד ולא נשלח לשום מקום. ") +
                         t("כולל את השאלות והתשובות עם תאריך ושעה."),
                     HINT_STYLE);
    lay->addWidget(log_hint);

    log_row = new QHBoxLayout;
    log_path_label = _note(_log_path_text(), NOTE_STYLE);
    log_row->addWidget(log_path_label, 1);
    log_btn = new QPushButton(_literal(t("בחר מיקום")));
    connect(log_btn, &QPushButton::clicked, this, &MainWindow::choose_log_path);
    log_row->addWidget(log_btn);
    lay->addLayout(log_row);

    media_check = new QCheckBox(_literal(t("שמור גם צילומי מסך ופריימים של מעקב חי")));
    media_check->setChecked(cfg.log_media());
    lay->addWidget(media_check);

    media_row = new QHBoxLayout;
    auto* media_days_label = new QLabel(t("ימי שמירה למדיה (ישן יותר נמחק אוטומטית):"));
    media_row->addWidget(media_days_label);
    media_days = new QSpinBox;
    media_days->setRange(MEDIA_KEEP_DAYS_MIN, MEDIA_KEEP_DAYS_MAX);
    // The record's reader clamps and defaults, as the clean-up sees it.
    media_days->setValue(cfg.media_keep_days());
    media_row->addWidget(media_days);
    media_row->addStretch(1);
    lay->addLayout(media_row);

    save_btn = new QPushButton(_literal(t("שמור והפעל")));
    save_btn->setObjectName(QStringLiteral("primary"));
    connect(save_btn, &QPushButton::clicked, this, &MainWindow::save_and_apply);
    lay->addWidget(save_btn);

    hint =
        _note(t("סגירת חלון זה לא סוגרת את התוכנה - היא ממשיכה לרוץ במגש המערכת (ליד השעון)."), NOTE_STYLE);
    lay->addWidget(hint);

    // Plain: it shows the store's and the hook's own messages, which quote
    // paths and what the user typed.
    status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    lay->addWidget(status);

    credit = _link_label(credit_line() + t(" · עוזר AI על המסך שלך"));
    credit->setAlignment(Qt::AlignCenter);
    credit->setStyleSheet(QStringLiteral("color: gray; font-size: 11px; margin-top: 6px;"));
    lay->addWidget(credit);

    // Screen readers name each entry and box by the label beside it, and
    // follow the label when its text changes (the key's, with the provider).
    const std::pair<QLabel*, QWidget*> buddies[] = {
        {lang_label, lang_box},
        {provider_label, provider_box},
        {key_label, key_edit},
        {hotkey_label, hotkey_edit},
        {files_hotkey_label, files_hotkey_edit},
        {live_hotkey_label, live_hotkey_edit},
        {media_days_label, media_days},
    };
    for (const auto& [label, entry] : buddies)
        label->setBuddy(entry);

    _fit_height();

    // Connected only now, so the initial selection does not count as a change.
    connect(provider_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::on_provider_change);
}

void MainWindow::_fit_height()
{
    // Qt sizes a top-level window from its layout's minimum, which ignores
    // how tall the wrapped notes become at this width, so they would be cut
    // off. Grow to the height they need whenever a row appears or a note
    // gets longer; never shrink what the user made larger.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void MainWindow::on_provider_change()
{
    // Whatever was typed and not saved is dropped: the entry shows the record.
    if (provider_box->currentData().toString() == QLatin1String(KELVORA)) {
        key_label->setText(t("קוד מנוי (מתקבל בהרשמה בקלבורה):"));
        key_edit->setText(cfg.kelvora_code());
        join_link->show();
    } else {
        key_label->setText(t("מפתח API:"));
        key_edit->setText(cfg.api_key());
        join_link->hide();
    }
    key_edit->setEchoMode(QLineEdit::Password);
    _fit_height();
}

QString MainWindow::_dirs_text() const
{
    QStringList shown;
    for (const QString& dir : _dirs_or_defaults(cfg))
        shown << _isolated_path(QDir::toNativeSeparators(dir));
    return t("תיקיות לסריקה: ") + shown.join(QStringLiteral(" | "));
}

void MainWindow::add_search_dir()
{
    dialogs->pick_folder(this, t("בחר תיקייה לסריקה"), [this](const QString& picked) {
        // Stored as the system writes paths, like the defaults, so one folder
        // is not listed twice in two spellings.
        const QString folder = QDir::toNativeSeparators(picked);
        QStringList dirs = _dirs_or_defaults(cfg);
        if (!dirs.contains(folder))
            dirs << folder;
        cfg.set_list(KEY_SEARCH_DIRS, dirs);
        dirs_label->setText(_dirs_text());
        _fit_height();
    });
}

void MainWindow::reset_search_dirs()
{
    cfg.set_list(KEY_SEARCH_DIRS, default_search_dirs());
    dirs_label->setText(_dirs_text());
    _fit_height();
}

QString MainWindow::_log_path_text() const
{
    return t("קובץ התיעוד: ") + _isolated_path(QDir::toNativeSeparators(_effective_log_path(cfg)));
}

void MainWindow::choose_log_path()
{
    dialogs->pick_save_file(this, t("בחר מיקום לקובץ התיעוד"), _effective_log_path(cfg),
                            t("קבצי טקסט (*.txt)"), [this](const QString& path) {
                                cfg.set_text(KEY_LOG_PATH, path);
                                log_path_label->setText(_log_path_text());
                                _fit_height();
                            });
}

void MainWindow::save_and_apply()
{
    // A save before the store has answered would take the still empty
    // credential field for a cleared credential and remove the stored one.
    if (_defer(&MainWindow::save_and_apply))
        return;
    const QString provider = provider_box->currentData().toString();
    cfg.set_text(KEY_PROVIDER, provider);
    cfg.set_text(provider == QLatin1String(KELVORA) ? KEY_KELVORA_CODE : KEY_API_KEY,
                 key_edit->text().trimmed());
    cfg.set_text(KEY_HOTKEY, _trimmed_or(hotkey_edit, DEFAULT_HOTKEY));
    cfg.set_text(KEY_FILES_HOTKEY, _trimmed_or(files_hotkey_edit, DEFAULT_FILES_HOTKEY));
    cfg.set_flag(KEY_SEARCH_ENABLED, search_check->isChecked());
    cfg.set_flag(KEY_LOG_ENABLED, log_check->isChecked());
    cfg.set_flag(KEY_LOG_MEDIA, media_check->isChecked());
    cfg.set_number(KEY_MEDIA_KEEP_DAYS, media_days->value());
    cfg.set_text(KEY_LIVE_HOTKEY, _trimmed_or(live_hotkey_edit, DEFAULT_LIVE_HOTKEY));

    const QString lang = lang_box->currentData().toString();
    QString stored_lang = cfg.values.contains(KEY_LANG.name) ? cfg.text(KEY_LANG) : QString();
    if (stored_lang.isEmpty())
        stored_lang = QStringLiteral("he");
    const bool lang_changed = lang != stored_lang;
    cfg.set_text(KEY_LANG, lang);

    const SaveResult saved = save_config(cfg, credentials);

    if (!lang_changed) {
        _finish_save(saved);
        return;
    }
    // Bilingual on purpose: the new language is not in effect yet.
    dialogs->inform(this, QStringLiteral("אוסטרל / Ostrel"),
                    QStringLiteral("שינוי השפה ייכנס לתוקף בהפעלה הבאה של התוכנה.\n"
                                   "The language change will take effect the next time the app starts."),
                    [this, saved] { _finish_save(saved); });
}

void MainWindow::_finish_save(const SaveResult& saved)
{
    QStringList problems;
    if (!saved.ok)
        problems << saved.error;
    if (!saved.credential_error.isEmpty())
        problems << saved.credential_error;
    const QStringList hotkey_errors = apply_hotkeys();
    // On a desktop where no global hotkey can work, saving again changes
    // nothing about it: the reason is kept in `status`, not held against the
    // save.
    if (!hotkeys_unavailable)
        problems << hotkey_errors;
    if (active_key().isEmpty())
        problems << t("נשמר, אבל חסר מפתח/קוד - הכנס אותו כדי להתחיל.");

    // A save that did not fully happen, a hotkey that does not work or a
    // missing credential stays on screen in red instead of a "saved" balloon.
    if (!problems.isEmpty()) {
        if (hotkeys_unavailable)
            problems << hotkey_errors;
        _show_problem(problems.join(QLatin1Char('\n')));
        return;
    }
    if (hotkeys_unavailable)
        _show_problem(hotkey_errors.join(QLatin1Char('\n')));
    else
        status->clear();
    hide();
    const QString text = cfg.text(KEY_HOTKEY) + t(" = בחירת אזור | ") + cfg.text(KEY_FILES_HOTKEY) +
                         t(" = קבצים | ") + cfg.text(KEY_LIVE_HOTKEY) + t(" = מעקב חי");
    tray->show_message(t("אוסטרל - נשמר!"), text, QSystemTrayIcon::Information, SAVED_BALLOON_MS);
}

} // namespace ostrel
