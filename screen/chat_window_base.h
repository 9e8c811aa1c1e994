#pragma once

#include "ai/history_message.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace ostrel {

class AIWorker;
class AppConfig;

// The chat window that the explain, files and live windows share: transcript,
// question row, copy buttons and credit label, one AI request at a time.
// The widgets are built here but placed by each subclass into `lay`.
class ChatWindowBase : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ChatWindowBase)

public:
    // `cfg` is the shared configuration record, read at each use; without one
    // the window keeps a default record of its own.
    ChatWindowBase(const QString& provider, const QString& api_key, const QString& title,
                   AppConfig* cfg = nullptr);
    ~ChatWindowBase() override;

    void append_line(const QString& text);
    // Drops the latest thinking text, the line breaks before it and everything
    // after it, in place: the rest of the transcript is left as it is.
    void remove_last_thinking();
    void set_busy(bool busy);
    void show_it();
    void log_event(const QString& role, const QString& text);

    // The latest request has not delivered its answer yet.
    bool worker_running() const;

    // Replaceable by subclasses: the base's connections call the override.
    virtual void send_followup();
    virtual void on_answer(const QString& text);

    void copy_all();
    void copy_last();

    // Names for screen readers: the transcript's, and each entry's without a
    // label beside it from the hint it shows while empty. Each window calls
    // it once its own widgets are in place.
    void name_controls();

    // Starts one request over `history`; the caller has checked that none runs.
    void run_worker();

    QString provider;
    QString api_key;
    AppConfig* cfg = nullptr;
    ConversationPtr history;
    QPointer<AIWorker> worker;
    QString window_title;

    QVBoxLayout* lay = nullptr;
    QTextEdit* chat = nullptr;
    QLineEdit* input = nullptr;
    QPushButton* send_btn = nullptr;
    QHBoxLayout* input_row = nullptr;
    QHBoxLayout* bottom_row = nullptr;
    QLabel* credit = nullptr;

private:
    std::unique_ptr<AppConfig> own_cfg;
    // Cleared when the latest worker's answer arrives, before on_answer runs:
    // the thread may still be winding down then, but it reads nothing more.
    bool answer_pending = false;
    // Counts the requests started; only the latest one's answer is shown.
    quint64 latest_request = 0;
};

} // namespace ostrel
