#pragma once

#include "ai/history_message.h"

#include <QString>
#include <QThread>

namespace ostrel {

// Runs one request on its own thread and emits done exactly once. The worker
// has no parent and deletes itself once finished; the conversation it reads is
// kept alive by shared ownership, so a window released mid-request is safe.
class AIWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(AIWorker)

public:
    AIWorker(QString provider, QString api_key, ConversationPtr history);

Q_SIGNALS:
    void done(const QString& text);

protected:
    void run() override;

private:
    QString provider;
    QString api_key;
    ConversationPtr history;
};

} // namespace ostrel
