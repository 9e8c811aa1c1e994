/*
 * Collects dropped files in the background, lists them, and holds one conversation about them. A
 * drop goes from on_files into a queue, _pump runs one collector at a time, and _apply adds its
 * result to the text blocks and attachments that send_followup puts into the first message. A
 * question asked during a collection waits until the queue is empty. The optional search section
 * looks names up in an index, scanning first when that is missing or too old, and feeds a picked
 * file into the same queue. Clearing starts a new generation, which makes late collection results
 * void.
 */
#include "files/files_window.h"

#include "core/config.h"
#include "core/i18n.h"
#include "files/collect_worker.h"
#include "platform/shell.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {

namespace {

const QString GREY_SMALL = QStringLiteral("color: gray; font-size: 11px;");

// Without a shell every open fails with the null shell's reason.
Shell& _shell_or_none(Shell* shell)
{
    static NullShell none;
    return shell ? *shell : none;
}

} // namespace

QString _isolated_ltr(const QString& name)
{
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    return QChar(0x2066) + name + QChar(0x2069);
}

// The order in which things are added to `lay` is their order on screen; the base class's chat,
// input and credit go below the files label.
FilesWindow::FilesWindow(const QString& provider_key, const QString& credential, AppConfig* shared_cfg,
                         FilesPicker picker, NameSearch* search, Shell* opener)
    : ChatWindowBase(provider_key, credential, t("אוסטרל - שאל על קבצים"), shared_cfg), name_search(search),
      shell(opener)
{
    resize(560, 620);

    drop = new DropZone(std::move(picker), this);
    connect(drop, &DropZone::files_dropped, this, &FilesWindow::on_files);
    lay->addWidget(drop);

    // Read once: with search off the section's pointers stay null, and the search methods return
    // early on that.
    if (cfg->search_enabled())
        _build_search_section();

    files_label = new QLabel(t("לא נטענו קבצים עדיין."), this);
    // File names are outside text: never taken for markup.
    files_label->setTextFormat(Qt::PlainText);
    files_label->setWordWrap(true);
    files_label->setStyleSheet(GREY_SMALL);
    lay->addWidget(files_label);

    clear_btn = new QPushButton(t("נקה קבצים והתחל מחדש"), this);
    connect(clear_btn, &QPushButton::clicked, this, &FilesWindow::clear_files);
    lay->addWidget(clear_btn);

    lay->addWidget(chat);
    input->setPlaceholderText(t("מה תרצה לדעת על הקבצים? הקלד ולחץ Enter..."));
    lay->addLayout(input_row);
    lay->addLayout(bottom_row);
    lay->addWidget(credit);

    if (search_results)
        search_results->setAccessibleName(t("תוצאות החיפוש"));
    name_controls();
}

FilesWindow::~FilesWindow() = default;

void FilesWindow::_build_search_section()
{
    search_row = new QHBoxLayout();
    search_input = new QLineEdit(this);
    search_input->setPlaceholderText(t("חפש קובץ במחשב... למשל: החוזה של הדירה בקובץ PDF"));
    connect(search_input, &QLineEdit::returnPressed, this, [this] { do_file_search(); });
    search_btn = new QPushButton(t("חפש"), this);
    search_btn->setObjectName(QStringLiteral("primary"));
    connect(search_btn, &QPushButton::clicked, this, [this] { do_file_search(); });
    rescan_btn = new QPushButton(t("סרוק מחדש"), this);
    rescan_btn->setToolTip(t("בונה מחדש את אינדקס שמות הקבצים"));
    connect(rescan_btn, &QPushButton::clicked, this, [this] { rebuild_index(); });
    search_row->addWidget(search_input);
    search_row->addWidget(search_btn);
    search_row->addWidget(rescan_btn);
    lay->addLayout(search_row);

    search_status = new QLabel(this);
    search_status->setTextFormat(Qt::PlainText);
    search_status->setStyleSheet(GREY_SMALL);
    lay->addWidget(search_status);

    search_results = new QListWidget(this);
    search_results->setMaximumHeight(130);
    search_results->hide();
    connect(search_results, &QListWidget::itemDoubleClicked, this, [this] { open_picked_file(); });
    lay->addWidget(search_results);

    actions_widget = new QWidget(this);
    auto* actions = new QHBoxLayout(actions_widget);
    actions->setContentsMargins(0, 0, 0, 0);
    add_btn = new QPushButton(t("הוסף לשיחה"), actions_widget);
    add_btn->setObjectName(QStringLiteral("primary"));
    connect(add_btn, &QPushButton::clicked, this, &FilesWindow::add_picked_to_chat);
    open_btn = new QPushButton(t("פתח קובץ"), actions_widget);
    connect(open_btn, &QPushButton::clicked, this, &FilesWindow::open_picked_file);
    folder_btn = new QPushButton(t("פתח בתיקייה"), actions_widget);
    connect(folder_btn, &QPushButton::clicked, this, &FilesWindow::open_picked_folder);
    actions->addWidget(add_btn);
    actions->addWidget(open_btn);
    actions->addWidget(folder_btn);
    actions_widget->hide();
    lay->addWidget(actions_widget);
}

bool FilesWindow::collecting() const
{
    return collect_running || !queued.isEmpty();
}

void FilesWindow::on_files(const QStringList& paths)
{
    QStringList fresh;
    for (const QString& path : paths)
        if (!loaded_paths.contains(path))
            fresh << path;
    // Marked as loaded at once: a second drop of the same path while the
    // first is still being collected is a duplicate, as it would be later.
    for (const QString& path : fresh)
        loaded_paths.insert(path);
    // An empty list is queued too. Its line has to come in turn, because _apply replaces the
    // label's text and would wipe a line added before the running drop is in.
    queued.append(fresh);
    _pump();
}

// Starts at most one collector and returns; the result handler calls back here for the next drop.
// With A, an empty drop and B queued, A's collector starts; once A is applied, the "already
// loaded" line is added and B's collector starts.
void FilesWindow::_pump()
{
    while (!collect_running && !queued.isEmpty()) {
        const QStringList next = queued.takeFirst();
        if (next.isEmpty()) {
            files_label->setText(files_label->text() + QStringLiteral("\n") + t("(הקובץ כבר נטען לשיחה)"));
            continue;
        }
        collect_running = true;
        setCursor(Qt::BusyCursor);
        auto* collector = new CollectWorker(next);
        const quint64 started_in = generation;
        connect(collector, &CollectWorker::collected, this,
                [this, started_in](const std::shared_ptr<const CollectResult>& result) {
                    // Tested before anything is touched, since after a clear collect_running may
                    // already belong to a newer collection. A collection started in generation 0
                    // and cleared once compares 0 with 1 and is dropped.
                    if (started_in != generation)
                        return; // cleared meanwhile: these files were let go
                    collect_running = false;
                    _apply(*result);
                    _pump();
                });
        collector->start();
        return;
    }
    // True when a new drop was only queued behind a running one: the busy cursor and the waiting
    // question stay as they are.
    if (collect_running)
        return;
    unsetCursor();
    // Only the flag was kept, not the question: send_followup reads the input line again, so text
    // edited during the wait goes out as edited.
    if (followup_waiting) {
        followup_waiting = false;
        send_followup();
    }
}

// Results add up over the drops, but the label gets its skip reasons from this one alone.
// text_blocks and text_names must grow together to keep their indexes matching.
void FilesWindow::_apply(const CollectResult& result)
{
    text_blocks += result.text_blocks;
    text_names += result.text_names;
    images.insert(images.end(), result.images.begin(), result.images.end());
    files_label->setText(_label_text(result));
    Q_EMIT files_loaded();
}

QString FilesWindow::_label_text(const CollectResult& latest) const
{
    // The collector's own names, not the headers taken apart again: a name
    // holding " =====" or a line break still shows as itself.
    QStringList names;
    for (const QString& name : text_names)
        names << _isolated_ltr(name);
    for (const Attachment& image : images) {
        const QString kind = image.mime == QLatin1String(PDF_MIME) ? QStringLiteral(" (PDF)") : t(" (תמונה)");
        names << _isolated_ltr(image.name.value_or(QString())) + kind;
    }

    // The total counts every name while the list stops at the limit: 18 files show 15 names and a
    // remainder of 3.
    QString text = t("נטענו ") + QString::number(names.size()) + t(" קבצים: ") +
                   names.mid(0, FILES_LABEL_MAX_NAMES).join(QStringLiteral(", "));
    if (names.size() > FILES_LABEL_MAX_NAMES)
        text += t(" ועוד ") + QString::number(names.size() - FILES_LABEL_MAX_NAMES) + QStringLiteral("...");

    const int skipped = latest.skipped.size();
    if (skipped > 0) {
        QStringList reasons;
        for (int i = 0; i < skipped && i < FILES_LABEL_MAX_SKIPS; ++i) {
            const QString& entry = latest.skipped.at(i);
            const QString name = i < latest.skipped_names.size() ? latest.skipped_names.at(i) : QString();
            // Only the name is isolated; the reason stays in the right-to-left flow. For "a.bin"
            // the first 5 characters are wrapped and mid(5) adds the rest. An entry not beginning
            // with its name is shown unchanged.
            reasons << (entry.startsWith(name) ? _isolated_ltr(name) + entry.mid(name.size()) : entry);
        }
        text += QStringLiteral("\n") + t("דולגו") + QStringLiteral(": ") + reasons.join(QStringLiteral(", "));
        if (skipped > FILES_LABEL_MAX_SKIPS)
            text += t(" ועוד ") + QString::number(skipped - FILES_LABEL_MAX_SKIPS) + QStringLiteral("...");
    }
    return text;
}

void FilesWindow::clear_files()
{
    // A collection still running belongs to the files being let go.
    ++generation;
    // Lowered without waiting for the old collector, so the next drop can start its own; the old
    // result then fails the generation test.
    collect_running = false;
    queued.clear();
    followup_waiting = false;
    unsetCursor();

    text_blocks.clear();
    text_names.clear();
    images.clear();
    loaded_paths.clear();
    // A new list: a request still running keeps reading the old one, and its
    // answer, when it comes, is still shown.
    history = std::make_shared<Conversation>();
    started = false;
    chat->clear();
    files_label->setText(t("לא נטענו קבצים עדיין."));
}

// The input line is cleared only after every check has passed, so a question that cannot go out
// yet stays there. While an answer is awaited the call does nothing; during a collection it leaves
// a mark for _pump.
void FilesWindow::send_followup()
{
    const QString question = input->text().trimmed();
    if (question.isEmpty() || worker_running())
        return;
    if (collecting()) {
        followup_waiting = true;
        return;
    }
    // A drop whose files were all skipped leaves both lists empty and counts as no files.
    if (text_blocks.isEmpty() && images.empty()) {
        files_label->setText(t("קודם גרור קבצים או תיקיות לאזור למעלה!"));
        return;
    }
    input->clear();

    // The file texts go in once, separated by blank lines, ahead of the first question; later
    // questions are appended to that same history on their own.
    if (!started) {
        HistoryMessage first{QStringLiteral("user"),
                             t("__FILES_PROMPT_HEAD__") + text_blocks.join(QStringLiteral("\n\n")) +
                                 t("__FILES_PROMPT_Q__") + question,
                             std::nullopt};
        if (!images.empty()) {
            std::vector<Attachment> sent;
            sent.reserve(images.size());
            // The names stay here: only the data and its type go out.
            for (const Attachment& image : images)
                sent.push_back(Attachment{image.data, image.mime, std::nullopt});
            first.images = std::move(sent);
        }
        history = std::make_shared<Conversation>(Conversation{std::move(first)});
        started = true;
    } else {
        history->push_back(HistoryMessage{QStringLiteral("user"), question, std::nullopt});
    }

    append_line(QStringLiteral("\n>> ") + t("אתה") + QStringLiteral(": ") + question);
    append_line(t("חושב..."));
    set_busy(true);
    run_worker();
}

// Commas go in from the right, so an insertion does not shift the positions still to come: 1234567
// becomes 1234,567 at index 4, then 1,234,567 at index 1. Three digits start at index 0 and get
// none. The sign is put back last, or -123 would turn into -,123.
QString _grouped_count(qint64 count)
{
    QString digits = QString::number(count < 0 ? -count : count);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return count < 0 ? QLatin1Char('-') + digits : digits;
}

QString _local_date(double mtime)
{
    // Years 1 to 9999, as calendars of file managers show them; beyond that
    // (or no number at all) there is no date to show.
    constexpr double LIMIT_SECONDS = 253402300800.0; // 10000-01-01 UTC
    // Judged before the conversion to qint64, which is undefined for a double out of its range.
    // The day of slack on both sides leaves room for the time zone; the year test below decides by
    // the local date.
    if (!std::isfinite(mtime) || mtime <= -62135596800.0 - 86400 || mtime >= LIMIT_SECONDS + 86400)
        return QString();
    // floor, because a plain cast rounds towards zero: with local time at UTC, -0.0004 seconds is
    // -0.4 ms, which floors to -1 and lands on 31/12/1969, where a cast would give 0 and
    // 01/01/1970.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(mtime * 1000.0)), Qt::LocalTime);
    if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999)
        return QString();
    const QDate day = local.date();
    return QStringLiteral("%1/%2/%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year(), 4, 10, QLatin1Char('0'));
}

void FilesWindow::rebuild_index(const QString& then_search)
{
    if (!search_status || !name_search)
        return;
    // One scan per window: a second request is dropped with its question.
    if (index_worker && index_worker->isRunning())
        return;
    QStringList dirs = cfg->search_dirs();
    if (dirs.isEmpty())
        dirs = default_search_dirs();
    search_status->setText(t("סורק את המחשב... (פעם ראשונה זה יכול לקחת כמה דקות)"));
    NameSearch::ScanReport report;
    report.progress = [this](int count) {
        search_status->setText(t("סורק... ") + _grouped_count(count) + t(" קבצים"));
    };
    report.finished = [this, then_search](int count) { on_index_done(count, then_search); };
    // The scan has stopped; the question waiting for it would meet the same
    // database.
    report.failed = [this](const QString& error) { search_status->setText(t("שגיאה בחיפוש: ") + error); };
    index_worker = name_search->start_scan(dirs, this, std::move(report));
}

void FilesWindow::on_index_done(int count, const QString& then_search)
{
    if (!search_status)
        return;
    search_status->setText(t("האינדקס מוכן: ") + _grouped_count(count) + t(" קבצים."));
    // The question that asked for the scan is searched now, whatever the input line says by this
    // time. The rescan button passes none, so only the count is shown.
    if (!then_search.isEmpty())
        do_file_search(then_search);
}

void FilesWindow::do_file_search(const QString& query)
{
    if (!search_input || !name_search)
        return;
    const QString question = query.isEmpty() ? search_input->text().trimmed() : query;
    if (question.isEmpty())
        return;
    const std::optional<double> age = name_search->index_age_hours();
    // No age is treated like an old index; exactly 24 hours still passes. The question travels
    // through rebuild_index and comes back from on_index_done once the scan has finished.
    if (!age || *age > INDEX_MAX_AGE_HOURS) {
        rebuild_index(question);
        return;
    }
    if (search_worker && search_worker->isRunning())
        return;
    search_status->setText(t("מחפש..."));
    search_results->hide();
    search_worker = name_search->start_search(
        provider, api_key, question, this,
        [this](const FoundFiles& rows, const QString& note) { on_search_results(rows, note); });
}

void FilesWindow::on_search_results(const FoundFiles& rows, const QString& note)
{
    if (!search_results)
        return;
    // Old rows go even when nothing was found, so no earlier pick can remain current.
    search_results->clear();
    if (rows.isEmpty()) {
        search_status->setText(note + t("לא נמצאו קבצים מתאימים. נסה ניסוח אחר או 'סרוק מחדש'."));
        actions_widget->hide();
        return;
    }
    search_status->setText(note + t("נמצאו ") + QString::number(rows.size()) +
                           t(" קבצים. בחר שורה - או לחיצה כפולה לפתיחת הקובץ:"));
    const QString bar = QStringLiteral("   |   ");
    for (const FoundFile& row : rows) {
        auto* item = new QListWidgetItem(row.name + bar + _local_date(row.mtime) + bar + row.path);
        // Kept as data because the row's text cannot be split back reliably when a name holds the
        // separator.
        item->setData(Qt::UserRole, row.path);
        // A tool tip that looks like markup is shown as markup; a file name
        // is outside text and is shown as written.
        item->setToolTip(Qt::mightBeRichText(row.path) ? QStringLiteral("<p style='white-space:pre'>") +
                                                             row.path.toHtmlEscaped() + QStringLiteral("</p>")
                                                       : row.path);
        search_results->addItem(item);
    }
    search_results->show();
    actions_widget->show();
}

// An empty return means there is nothing to act on, and the status line, where there is one,
// already says why. The disk is checked because the index may be hours old and the file moved
// since.
QString FilesWindow::_picked_path()
{
    if (!search_results)
        return QString();
    const QListWidgetItem* item = search_results->currentItem();
    if (!item) {
        search_status->setText(t("קודם בחר קובץ מהרשימה."));
        return QString();
    }
    const QString path = item->data(Qt::UserRole).toString();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        search_status->setText(t("הקובץ כבר לא קיים במיקום הזה - כדאי 'סרוק מחדש'."));
        return QString();
    }
    return path;
}

void FilesWindow::add_picked_to_chat()
{
    const QString path = _picked_path();
    if (!path.isEmpty())
        on_files({path});
}

void FilesWindow::open_picked_file()
{
    const QString path = _picked_path();
    if (path.isEmpty())
        return;
    // An empty string means success. search_status needs no null test: a non-empty path proves
    // that search_results exists, and _build_search_section creates both.
    const QString error = _shell_or_none(shell).open_file(path);
    if (!error.isEmpty())
        search_status->setText(t("לא הצלחתי לפתוח: ") + error);
}

void FilesWindow::open_picked_folder()
{
    const QString path = _picked_path();
    if (path.isEmpty())
        return;
    const QString error = _shell_or_none(shell).show_in_folder(path);
    if (!error.isEmpty())
        search_status->setText(t("לא הצלחתי לפתוח תיקייה: ") + error);
}

} // namespace ostrel
