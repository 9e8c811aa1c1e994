// A Secret Service that stops answering must not freeze the caller: the call
// fails after the time-out, and the store works again once the service does.
//
// The test runs its own bus (no service activation, so nothing else can take
// the name) and its own gnome-keyring, which it pauses with SIGSTOP.
#include "platform/keychain/credential_store_keychain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <signal.h>

using namespace ostrel;
using namespace std::chrono_literals;

class TestCredentialStoreTimeout final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void paused_service_times_out_and_recovers();
    void cleanupTestCase();

private:
    QTemporaryDir tmp;
    QProcess bus;
    QProcess keyring;
    QString address;
};

void TestCredentialStoreTimeout::initTestCase()
{
    for (const char* tool : {"setsid", "dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("setsid, dbus-daemon, dbus-send and gnome-keyring-daemon are needed");
    QVERIFY(tmp.isValid());

    const QString conf = tmp.filePath(QStringLiteral("bus.conf"));
    QFile f(conf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The session bus's own settings, without its service folders.
    f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=" +
            tmp.path().toUtf8() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy>"
            "<limit name=\"max_incoming_bytes\">1000000000</limit>"
            "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
            "<limit name=\"max_message_size\">1000000000</limit>"
            "<limit name=\"max_incoming_unix_fds\">250000000</limit>"
            "<limit name=\"max_outgoing_unix_fds\">250000000</limit>"
            "<limit name=\"max_replies_per_connection\">50000</limit>"
            "</busconfig>\n");
    f.close();
    // Both in sessions of their own (setsid execs in place, so the pid is
    // theirs): gnome-keyring signals its whole process group when it ends,
    // which must not reach this test.
    bus.start(QStringLiteral("setsid"),
              {QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=") + conf,
               QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY(bus.waitForStarted(5000));
    QVERIFY(bus.waitForReadyRead(5000));
    address = QString::fromUtf8(bus.readLine().trimmed());
    QVERIFY(!address.isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), tmp.path()); // its keyrings go here, not into the user's
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path());
    keyring.setProcessEnvironment(env);
    keyring.start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    QVERIFY(keyring.waitForStarted(5000));
    keyring.write("\n");
    keyring.closeWriteChannel();

    // Wait until the keyring owns its name on our bus.
    const auto owned = [&] {
        QProcess q;
        q.setProcessEnvironment(env);
        q.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
        return q.waitForFinished(5000) && q.readAllStandardOutput().contains("boolean true");
    };
    QTRY_VERIFY_WITH_TIMEOUT(owned(), 10000);
}

// The store's calls run in a child process: the GLib bus connection they
// open raises SIGTERM in its process when the bus goes away, so that process
// must be gone before this test stops the bus.
void TestCredentialStoreTimeout::paused_service_times_out_and_recovers()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("OSTREL_TEST_KEYRING_PID"), QString::number(keyring.processId()));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(50000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
}

void TestCredentialStoreTimeout::cleanupTestCase()
{
    for (QProcess* p : {&keyring, &bus}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->kill();
        p->waitForFinished(3000);
    }
}

namespace {

int _fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    return 1;
}

int _child_scenario()
{
    const auto keyring_pid = pid_t(qEnvironmentVariableIntValue("OSTREL_TEST_KEYRING_PID"));
    auto store = make_keychain_credential_store(300ms);
    auto patient = make_keychain_credential_store(10s);
    const QString entry = QStringLiteral("Ostrel/timeout_test");
    if (const auto w = patient->write(entry, QStringLiteral("ערך")); !w.ok)
        return _fail("write failed:", w.error);

    ::kill(keyring_pid, SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    const auto r = store->read(entry);
    const qint64 waited = clock.elapsed();
    ::kill(keyring_pid, SIGCONT);
    if (r.ok || r.error.isEmpty())
        return _fail("a paused store answered");
    if (waited > 5000)
        return _fail("the call waited ms:", QString::number(waited));

    // The unanswered job finishes once the service runs again; later calls
    // are answered as before.
    const auto again = patient->read(entry);
    if (!again.ok || again.value != QStringLiteral("ערך"))
        return _fail("no answer after the pause:", again.error);
    if (!patient->remove(entry).ok)
        return _fail("remove failed");

    // A write that timed out may still be carried out once the service runs
    // again; then the user, told it failed, must hear that it happened.
    if (const auto w = patient->write(entry, QStringLiteral("old")); !w.ok)
        return _fail("write failed:", w.error);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CredentialStore::LateOutcome> late;
    store->on_late_outcome([&](const CredentialStore::LateOutcome& outcome) {
        std::lock_guard<std::mutex> lock(mutex);
        late.push_back(outcome);
        cv.notify_all();
    });
    ::kill(keyring_pid, SIGSTOP);
    const auto timed_out = store->write(entry, QStringLiteral("new"));
    ::kill(keyring_pid, SIGCONT);
    if (timed_out.ok || timed_out.error.isEmpty())
        return _fail("a paused store took the write in time");
    const auto now = patient->read(entry);
    if (!now.ok)
        return _fail("no answer after the pause:", now.error);
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, 10s, [&] { return !late.empty() || now.value == QStringLiteral("old"); });
        if (now.value != QStringLiteral("old")) {
            // It landed: it must have been reported, as a write of this entry that succeeded.
            if (late.size() != 1)
                return _fail("a late write landed without a word; reports:", QString::number(late.size()));
            if (late[0].op != CredentialStore::LateOutcome::Op::Write || late[0].entry != entry ||
                !late[0].result.ok)
                return _fail("the late report does not say what happened");
        }
    }
    store->on_late_outcome(nullptr);
    if (!patient->remove(entry).ok)
        return _fail("remove failed");

    // Last, as nothing unlocks it again here: an entry in a locked collection
    // is an unreadable store, not a missing key.
    if (const auto w = patient->write(entry, QStringLiteral("locked away")); !w.ok)
        return _fail("write failed:", w.error);
    const QDBusMessage alias = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
        << QStringLiteral("default"));
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return _fail("no default collection:", alias.errorMessage());
    const QDBusObjectPath collection = qvariant_cast<QDBusObjectPath>(alias.arguments().at(0));
    const QDBusMessage locked = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"))
        << QVariant::fromValue(QList<QDBusObjectPath>{collection}));
    if (locked.type() != QDBusMessage::ReplyMessage)
        return _fail("the collection could not be locked:", locked.errorMessage());
    const auto r2 = patient->read(entry);
    if (r2.ok)
        return _fail("a locked collection read as a store that answered; value empty:",
                     r2.value.isEmpty() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!r2.error.contains(QStringLiteral("locked")))
        return _fail("the reason does not say the store is locked:", r2.error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("OSTREL_TEST_KEYRING_PID"))
        return _child_scenario();
    TestCredentialStoreTimeout test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_credential_store_timeout.moc"
