#include "screen/chat_window_base.h"

#include "ai/ai_worker.h"
#include "core/config.h"
#include "core/i18n.h"
#include "screen/conversation_log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ostrel {

ChatWindowBase::ChatWindowBase(const QString& provider_key, const QString& credential, const QString& title,
                               AppConfig* shared_cfg)
    : provider(provider_key), api_key(credential), cfg(shared_cfg), history(std::make_shared<Conversation>()),
      window_title(title)
{
    if (!cfg) {
        own_cfg = std::make_unique<AppConfig>();
        cfg = own_cfg.get();
    }
    setWindowTitle(title);
    setLayoutDirection(layout_direction());
    setWindowFlags(Qt::WindowStaysOnTopHint);

    lay = new QVBoxLayout(this);

    chat = new QTextEdit(this);
    chat->setReadOnly(true);

    input_row = new QHBoxLayout();
    input = new QLineEdit(this);
    input->setPlaceholderText(t("שאל שאלה..."));
    connect(input, &QLineEdit::returnPressed, this, &ChatWindowBase::send_followup);
    send_btn = new QPushButton(t("שלח"), this);
    send_btn->setObjectName(QStringLiteral("primary"));
    connect(send_btn, &QPushButton::clicked, this, &ChatWindowBase::send_followup);
    input_row->addWidget(input);
    input_row->addWidget(send_btn);

    bottom_row = new QHBoxLayout();
    auto* copy_all_btn = new QPushButton(t("העתק הכל"), this);
    connect(copy_all_btn, &QPushButton::clicked, this, &ChatWindowBase::copy_all);
    auto* copy_last_btn = new QPushButton(t("העתק תשובה אחרונה"), this);
    connect(copy_last_btn, &QPushButton::clicked, this, &ChatWindowBase::copy_last);
    bottom_row->addWidget(copy_all_btn);
    bottom_row->addWidget(copy_last_btn);

    credit = new QLabel(this);
    credit->setAlignment(Qt::AlignCenter);
    credit->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
    credit->setTextFormat(Qt::RichText);
    credit->setOpenExternalLinks(true);
    credit->setText(credit_line());
}

ChatWindowBase::~ChatWindowBase() = default;

bool ChatWindowBase::worker_running() const
{
    return answer_pending && worker;
}

void ChatWindowBase::send_followup()
{
    const QString question = input->text().trimmed();
    if (question.isEmpty() || worker_running())
        return;
    input->clear();
    history->push_back(HistoryMessage{QStringLiteral("user"), question, std::nullopt});
    log_event(t("שאלה"), question);
    append_line(QStringLiteral("\n>> ") + t("אתה") + QStringLiteral(": ") + question);
    append_line(t("חושב..."));
    set_busy(true);
    run_worker();
}

void ChatWindowBase::run_worker()
{
    auto* w = new AIWorker(provider, api_key, history);
    worker = w;
    answer_pending = true;
    // Each answer is tied to the request that asked for it. Starting over
    // (start_new, clearing the files window) makes a new request while the
    // old one's answer may already wait in the event queue, where no
    // disconnect reaches it: that answer belongs to the conversation it
    // replaced and is dropped. The window is the connection's context, so a
    // window released mid-request never hears its answer; the worker ends
    // and frees itself.
    const quint64 request = ++latest_request;
    connect(w, &AIWorker::done, this, [this, request](const QString& text) {
        if (request != latest_request)
            return;
        answer_pending = false;
        on_answer(text);
    });
    w->start();
}

void ChatWindowBase::on_answer(const QString& text)
{
    remove_last_thinking();
    history->push_back(HistoryMessage{QStringLiteral("assistant"), text, std::nullopt});
    log_event(t("תשובה"), text);
    append_line(t("אוסטרל: ") + text);
    set_busy(false);
    input->setFocus();
}

void ChatWindowBase::append_line(const QString& text)
{
    // As plain text, never through append(): that renders a paragraph as
    // rich text when it merely looks like markup, and an answer about code
    // would lose its tags on screen and in the copy.
    QTextCursor cursor(chat->document());
    cursor.movePosition(QTextCursor::End);
    if (!chat->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(text, QTextCharFormat());
    QScrollBar* bar = chat->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatWindowBase::remove_last_thinking()
{
    // Cut in place, from the end of the document back: copying the whole
    // transcript out as text and setting it again would cost each answer
    // more than the one before, as the conversation grows.
    QTextDocument* doc = chat->document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    const QTextCursor found =
        doc->find(t("חושב..."), end, QTextDocument::FindBackward | QTextDocument::FindCaseSensitively);
    if (found.isNull())
        return;
    // The line breaks before it go too: whatever the transcript's plain text
    // shows as "\n" (paragraph and line separators, frame marks).
    int start = found.selectionStart();
    while (start > 0) {
        const ushort c = doc->characterAt(start - 1).unicode();
        if (c != QChar::ParagraphSeparator && c != QChar::LineSeparator && c != 0xfdd0 && c != 0xfdd1 &&
            c != u'\n')
            break;
        --start;
    }
    QTextCursor cut(doc);
    cut.setPosition(start);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

void ChatWindowBase::set_busy(bool busy)
{
    input->setEnabled(!busy);
    send_btn->setEnabled(!busy);
}

void ChatWindowBase::copy_all()
{
    // The raw text keeps what the plain-text view turns into spaces (no-break
    // spaces), so the copy holds exactly the lines that were shown.
    QString text = chat->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(text);
}

void ChatWindowBase::copy_last()
{
    for (auto it = history->rbegin(); it != history->rend(); ++it) {
        if (it->role == QLatin1String("assistant")) {
            QGuiApplication::clipboard()->setText(it->text);
            return;
        }
    }
}

void ChatWindowBase::name_controls()
{
    chat->setAccessibleName(t("השיחה"));
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (edit->accessibleName().isEmpty() && !edit->placeholderText().isEmpty())
            edit->setAccessibleName(edit->placeholderText());
}

void ChatWindowBase::show_it()
{
    // show() leaves a minimised window minimised: the user would see nothing.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void ChatWindowBase::log_event(const QString& role, const QString& text)
{
    ::ostrel::log_event(*cfg, window_title, role, text);
}

} // namespace ostrel
