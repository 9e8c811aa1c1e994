#include "core/background_work.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QVector>

#include <algorithm>
#include <atomic>

namespace ostrel {

namespace {

std::atomic<bool> g_ending{false};

// Never destroyed: a worker that ends after main may still look here.
struct Registry
{
    QMutex mutex;
    QVector<QPointer<QThread>> threads;
};

Registry& _registry()
{
    static Registry* registry = new Registry;
    return *registry;
}

QVector<QPointer<QThread>> _live_threads()
{
    Registry& r = _registry();
    QMutexLocker lock(&r.mutex);
    r.threads.erase(std::remove_if(r.threads.begin(), r.threads.end(),
                                   [](const QPointer<QThread>& t) { return t.isNull(); }),
                    r.threads.end());
    return r.threads;
}

} // namespace

void track_worker_thread(QThread* thread)
{
    Registry& r = _registry();
    QMutexLocker lock(&r.mutex);
    r.threads.erase(std::remove_if(r.threads.begin(), r.threads.end(),
                                   [](const QPointer<QThread>& t) { return t.isNull(); }),
                    r.threads.end());
    r.threads.append(thread);
}

bool program_ending()
{
    return g_ending.load(std::memory_order_relaxed);
}

bool finish_worker_threads(std::chrono::milliseconds timeout)
{
    g_ending = true;
    const QDeadlineTimer deadline(timeout);
    bool all_done = true;
    for (const QPointer<QThread>& thread : _live_threads()) {
        // Threads delete themselves through the GUI thread's event loop,
        // which has ended: none can go away while it is waited for, and one
        // that has finished is freed here. An answer it left queued for a
        // window is never shown: that event loop has ended.
        if (!thread)
            continue;
        if (thread->wait(deadline))
            delete thread.data();
        else
            all_done = false;
    }
    return all_done;
}

int running_worker_threads()
{
    int running = 0;
    for (const QPointer<QThread>& thread : _live_threads())
        if (thread && thread->isRunning())
            ++running;
    return running;
}

} // namespace ostrel
