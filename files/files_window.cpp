#include "files/files_window.h"

#include "core/config.h"
#include "core/i18n.h"
#include "files/collect_worker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ostrel {

namespace {

const QString GREY_SMALL = QStringLiteral("color: gray; font-size: 11px;");

} // namespace

QString _isolated_ltr(const QString& name)
{
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    return QChar(0x2066) + name + QChar(0x2069);
}

FilesWindow::FilesWindow(const QString& provider_key, const QString& credential, AppConfig* shared_cfg,
                         FilesPicker picker)
    : ChatWindowBase(provider_key, credential, t("אוסטרל - שאל על קבצים"), shared_cfg)
{
    resize(560, 620);

    drop = new DropZone(std::move(picker), this);
    connect(drop, &DropZone::files_dropped, this, &FilesWindow::on_files);
    lay->addWidget(drop);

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
    queued.append(fresh);
    _pump();
}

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
                    if (started_in != generation)
                        return; // cleared meanwhile: these files were let go
                    collect_running = false;
                    _apply(*result);
                    _pump();
                });
        collector->start();
        return;
    }
    if (collect_running)
        return;
    unsetCursor();
    if (followup_waiting) {
        followup_waiting = false;
        send_followup();
    }
}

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

void FilesWindow::send_followup()
{
    const QString question = input->text().trimmed();
    if (question.isEmpty() || worker_running())
        return;
    if (collecting()) {
        followup_waiting = true;
        return;
    }
    if (text_blocks.isEmpty() && images.empty()) {
        files_label->setText(t("קודם גרור קבצים או תיקיות לאזור למעלה!"));
        return;
    }
    input->clear();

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

// The search section's behaviour comes with the name index.
void FilesWindow::rebuild_index(const QString&)
{}
void FilesWindow::on_index_done(qint64, const QString&)
{}
void FilesWindow::do_file_search(const QString&)
{}
void FilesWindow::on_search_results(const std::vector<FoundFile>&, const QString&)
{}
QString FilesWindow::_picked_path()
{
    return QString();
}
void FilesWindow::add_picked_to_chat()
{}
void FilesWindow::open_picked_file()
{}
void FilesWindow::open_picked_folder()
{}

} // namespace ostrel
