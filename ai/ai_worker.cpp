#include "ai/ai_worker.h"
#include "ai/ask_ai.h"

#include "ai/ai_failure.h"

#include "core/background_work.h"

#include <utility>

namespace ostrel {

AIWorker::AIWorker(QString provider_, QString api_key_, ConversationPtr history_)
    : QThread(nullptr), provider(std::move(provider_)), api_key(std::move(api_key_)),
      history(std::move(history_))
{
    // Nobody waits on a worker while the program runs: it outlives a
    // released window and frees itself. Only the end of the program waits.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    track_worker_thread(this);
}

void AIWorker::run()
{
    QString result;
    // Nothing may escape run(): every path ends in exactly one done.
    try {
        static const Conversation EMPTY;
        result = ask_ai(provider, api_key, history ? *history : EMPTY);
    } catch (const AIFailure& failure) {
        const AIFailure traced = failure.within("AIWorker.run");
        result = failure_text(traced.kind(), traced.what(), traced.chain(), api_key);
    } catch (const std::exception& e) {
        result = failure_text("Exception", e.what(), {"AIWorker.run"}, api_key);
    } catch (...) {
        result = failure_text("UnknownError", "an unknown failure", {"AIWorker.run"}, api_key);
    }
    Q_EMIT done(result);
}

} // namespace ostrel
