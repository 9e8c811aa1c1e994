// Synchronous credential store over QtKeychain's asynchronous jobs.
//
// Every job runs on one long-lived thread of our own with its own event loop,
// and the caller waits for the answer with a time-out. The thread is shared
// by the whole process on purpose: QtKeychain queues jobs through an object
// that stays with the thread that first used it, so a thread per call would
// leave that object on a finished thread and every later job waiting forever.
// Waiting on a condition variable, rather than a nested event loop, means
// nothing else runs on the caller's thread while it waits.
#include "platform/keychain/credential_store_keychain.h"

#include <QCoreApplication>
#include <QThread>

#include <qt5keychain/keychain.h>

#if defined(OSTREL_SECRET_SERVICE)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrel {

namespace {

const char SERVICE[] = "Ostrel";

enum class Op
{
    Read,
    Write,
    Remove,
};

struct Pending
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool started = false;  // the job was handed to the library
    bool given_up = false; // the caller stopped waiting and was told it failed
    CredentialStore::Result result;
};

// Where a job that ends after its caller gave up reports what happened. Shared
// with the jobs, so it outlives a store that is gone before they end.
struct LateReports
{
    std::mutex mutex;
    CredentialStore::LateHandler handler;

    void report(const CredentialStore::LateOutcome& outcome)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (handler)
            handler(outcome);
    }
};

// The thread and a plain object living on it, to post the jobs to. Both live
// until the application object goes away.
struct KeychainThread
{
    QThread* thread = nullptr;
    QObject* context = nullptr;
};

std::mutex g_thread_mutex;
KeychainThread g_thread;

void _stop_keychain_thread()
{
    std::lock_guard<std::mutex> lock(g_thread_mutex);
    if (!g_thread.thread)
        return;
    QMetaObject::invokeMethod(g_thread.context, [context = g_thread.context] { delete context; });
    g_thread.thread->quit();
    if (g_thread.thread->wait(2000))
        delete g_thread.thread;
    // A thread still stuck in a job is left to the end of the process:
    // destroying a running QThread would abort it.
    g_thread = {};
}

QObject* _keychain_context()
{
    std::lock_guard<std::mutex> lock(g_thread_mutex);
    if (!g_thread.thread) {
        g_thread.thread = new QThread;
        g_thread.thread->setObjectName(QStringLiteral("credential store"));
        g_thread.context = new QObject;
        g_thread.context->moveToThread(g_thread.thread);
        g_thread.thread->start();
        qAddPostRoutine(_stop_keychain_thread);
    }
    return g_thread.context;
}

QKeychain::Job* _make_job(Op op, const QString& secret)
{
    const QString service = QString::fromLatin1(SERVICE);
    switch (op) {
    case Op::Read:
        return new QKeychain::ReadPasswordJob(service);
    case Op::Write: {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setTextData(secret);
        return job;
    }
    case Op::Remove:
        break;
    }
    return new QKeychain::DeletePasswordJob(service);
}

CredentialStore::Result _result_of(Op op, QKeychain::Job* job)
{
    CredentialStore::Result result;
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError) {
        result.ok = true;
        if (op == Op::Read)
            result.value = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
    } else if (error == QKeychain::EntryNotFound && op != Op::Write) {
        result.ok = true; // nothing stored, or nothing left to remove
    } else {
        // The library's own reason ("Could not connect: ...") says little by
        // itself; say first which part of the system failed.
        const QString reason =
            job->errorString().isEmpty() ? QStringLiteral("error %1").arg(int(error)) : job->errorString();
        if (error == QKeychain::AccessDenied)
            result.error = QStringLiteral("The system's credential store refused access: ") + reason;
        else if (error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError)
            result.error = QStringLiteral("The system's credential store could not be reached: ") + reason;
        else
            result.error = QStringLiteral("The system's credential store failed: ") + reason;
    }
    return result;
}

CredentialStore::Result _run(Op op, const QString& entry, const QString& secret,
                             std::chrono::milliseconds timeout, const std::shared_ptr<LateReports>& late)
{
    if (!QCoreApplication::instance())
        return {false,
                {},
                QStringLiteral("The credential store is not available before the program has started.")};

    auto pending = std::make_shared<Pending>();
    QObject* context = _keychain_context();
    QMetaObject::invokeMethod(context, [pending, op, entry, secret, late] {
        {
            // A call given up before its job began is abandoned for good:
            // nothing may change in the store after the user was told that
            // nothing did.
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->given_up)
                return;
            pending->started = true;
        }
        QKeychain::Job* job = _make_job(op, secret);
        job->setAutoDelete(false);
        // Never the plain-text file that QtKeychain offers when no store is
        // reachable: the secret would end up unprotected on disk.
        job->setInsecureFallback(false);
        // On Windows the entry is named by the key alone, so the key is the
        // whole entry name and the service is only a grouping elsewhere.
        job->setKey(entry);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [pending, op, entry, late](QKeychain::Job* finished) {
                             const CredentialStore::Result result = _result_of(op, finished);
                             bool late_answer = false;
                             {
                                 std::lock_guard<std::mutex> lock(pending->mutex);
                                 pending->result = result;
                                 pending->done = true;
                                 late_answer = pending->given_up;
                             }
                             pending->cv.notify_all();
                             finished->deleteLater();
                             // The caller was told this failed: say what came of it.
                             if (late_answer && op != Op::Read)
                                 late->report({op == Op::Write ? CredentialStore::LateOutcome::Op::Write
                                                               : CredentialStore::LateOutcome::Op::Remove,
                                               entry, result});
                         });
        job->start();
    });

    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->cv.wait_for(lock, timeout, [&] { return pending->done; })) {
        pending->given_up = true;
        if (op == Op::Read)
            return {false, {}, QStringLiteral("The credential store did not answer in time.")};
        if (!pending->started)
            return {false,
                    {},
                    QStringLiteral("The credential store did not answer in time; nothing was changed.")};
        return {
            false,
            {},
            QStringLiteral("The credential store did not answer in time. If it answers later, you will be "
                           "told here.")};
    }
    return pending->result;
}

#if defined(OSTREL_SECRET_SERVICE)
// A locked collection answers a read as if nothing were stored (the unlock
// prompt fails or is dismissed), and the user would see "no key". The Secret
// Service tells locked items apart when asked directly: the entry's item,
// found by the attributes QtKeychain stores it under, in the locked list.
bool _locked_in_secret_service(const QString& entry)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("server"), QString::fromLatin1(SERVICE));
    attributes.insert(QStringLiteral("user"), entry);
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    return !locked.isEmpty();
}
#endif

CredentialStore::Result _read(const QString& entry, std::chrono::milliseconds timeout,
                              const std::shared_ptr<LateReports>& late)
{
    CredentialStore::Result result = _run(Op::Read, entry, {}, timeout, late);
#if defined(OSTREL_SECRET_SERVICE)
    if (result.ok && result.value.isEmpty() && _locked_in_secret_service(entry))
        return {
            false,
            {},
            QStringLiteral("The system's credential store is locked, so the saved key or code cannot be "
                           "read. Unlock the keyring (for example by logging in again) and restart Ostrel.")};
#endif
    return result;
}

class KeychainCredentialStore final : public CredentialStore
{
public:
    explicit KeychainCredentialStore(std::chrono::milliseconds timeout_) : timeout(timeout_) {}
    ~KeychainCredentialStore() override { on_late_outcome(nullptr); }

    Result read(const QString& entry) override { return _read(entry, timeout, late); }
    Result write(const QString& entry, const QString& secret) override
    {
        return _run(Op::Write, entry, secret, timeout, late);
    }
    Result remove(const QString& entry) override { return _run(Op::Remove, entry, {}, timeout, late); }
    void on_late_outcome(LateHandler handler) override
    {
        std::lock_guard<std::mutex> lock(late->mutex);
        late->handler = std::move(handler);
    }

private:
    std::chrono::milliseconds timeout;
    std::shared_ptr<LateReports> late = std::make_shared<LateReports>();
};

} // namespace

std::unique_ptr<CredentialStore> make_keychain_credential_store(std::chrono::milliseconds timeout)
{
    return std::make_unique<KeychainCredentialStore>(timeout);
}

std::unique_ptr<CredentialStore> make_credential_store()
{
    return make_keychain_credential_store(KEYCHAIN_TIMEOUT);
}

} // namespace ostrel
