// The Linux desktop shell against a fake org.freedesktop.FileManager1 on the
// test's private session bus and a recording stand-in for xdg-open: the
// ShowItems call and its arguments, the fall-back to opening the folder when
// no file manager offers it or it fails, and a file opened with its default
// application, all without a shell.
#include "platform/freedesktop/shell_freedesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace ostrel;

// Needs QDBusContext so that a slot can answer its caller with an error. The object shares the
// test's thread, so a call from the bus reaches the slot only while the event loop turns, and the
// tests can read the fields without a lock.
class FakeFileManager final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Call
    {
        QStringList uris;
        QString startup_id;
    };
    QList<Call> calls;
    // Refuses calls without hiding them: ShowItems records first and fails afterwards, so a test
    // can still count the attempt.
    bool fail = false;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startup_id)
    {
        calls.append({uris, startup_id});
        if (fail)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
    }
};

class TestShellFreedesktop final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here also skips every test function, though cleanupTestCase still runs.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus (the test command starts a private one)");
        QVERIFY(dir.isValid());
        // The stand-in is found first on the search path by Qt's launcher
        // detection, and records each call's arguments, one line each.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // "$*" joins all arguments of one launch with spaces, so an extra argument would change
        // the logged line, and ">>" gives a second launch a line of its own.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OSTREL_XDG_LOG\"\n");
        script.close();
        // The script must be closed by now, since Linux refuses to execute a file that is still
        // open for writing.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
        qputenv("OSTREL_XDG_LOG", log_path().toUtf8());

        // A connection of its own gives the fake a bus identity apart from sessionBus(), as a
        // separate program would have.
        fake_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager")));
        QVERIFY(fake_bus->isConnected());
        QVERIFY(fake_bus->registerObject(QLatin1String(FILE_MANAGER_PATH), &fake,
                                         QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        // With the log gone, log_lines() gives an empty list until something is launched in the
        // current test.
        QFile::remove(log_path());
        fake.calls.clear();
        fake.fail = false;
    }

    void cleanupTestCase()
    {
        // Null when initTestCase left before connecting, for example by skipping.
        if (fake_bus)
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }

    void open_file_with_default_application()
    {
        // The space, quotes, ampersand and Hebrew letter would be split or altered if the name
        // passed through a shell or lost its encoding.
        const QString file = make_file(QStringLiteral("lease 'ב' & co.pdf"));
        QCOMPARE(shell.open_file(file), QString());
        // The script runs in its own process and may write after open_file has returned, hence the
        // polling.
        QTRY_COMPARE(log_lines(), QStringList{QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded())});
    }

    void show_in_folder_asks_the_file_manager()
    {
        QVERIFY(fake_bus->registerService(QLatin1String(FILE_MANAGER_SERVICE)));
        const QString file = make_file(QStringLiteral("my lease 2021.pdf"));
        QCOMPARE(shell.show_in_folder(file), QString());
        QTRY_COMPARE(fake.calls.size(), 1);
        QCOMPARE(fake.calls.first().uris,
                 QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
        QCOMPARE(fake.calls.first().startup_id, QString());
        // Absence cannot be polled for, so a late fall-back launch gets 200 ms to show itself
        // before the log is checked.
        QTest::qWait(200);
        QCOMPARE(log_lines(), QStringList{});
        // Gives the name up again, because the last test requires that nobody owns it.
        QVERIFY(fake_bus->unregisterService(QLatin1String(FILE_MANAGER_SERVICE)));
    }

    void show_in_folder_opens_the_folder_when_the_file_manager_fails()
    {
        QVERIFY(fake_bus->registerService(QLatin1String(FILE_MANAGER_SERVICE)));
        fake.fail = true;
        const QString file = make_file(QStringLiteral("sub dir/notes.txt"));
        // The refusal is not passed on to the caller: the result is still empty, and the folder is
        // opened instead.
        QCOMPARE(shell.show_in_folder(file), QString());
        QTRY_COMPARE(log_lines(), QStringList{folder_url(file)});
        QCOMPARE(fake.calls.size(), 1);
        QVERIFY(fake_bus->unregisterService(QLatin1String(FILE_MANAGER_SERVICE)));
    }

    void show_in_folder_opens_the_folder_without_a_file_manager()
    {
        // Checks the precondition first: a real file manager or a name left registered would make
        // this test exercise the other path.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QLatin1String(FILE_MANAGER_SERVICE)));
        const QString file = make_file(QStringLiteral("other dir/photo.jpg"));
        QCOMPARE(shell.show_in_folder(file), QString());
        QTRY_COMPARE(log_lines(), QStringList{folder_url(file)});
        QVERIFY(fake.calls.isEmpty());
    }

private:
    QString log_path() const { return dir.filePath(QStringLiteral("xdg-open.log")); }

    QStringList log_lines() const
    {
        QFile log(log_path());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // Each line ends in a newline, so "a\n" splits into "a" and an empty piece, which is
        // dropped.
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString make_file(const QString& relative) const
    {
        const QString path = dir.filePath(relative);
        // QFile does not create directories, and names such as "sub dir/notes.txt" need one.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

    static QString folder_url(const QString& file)
    {
        return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(file).absolutePath()).toEncoded());
    }

    QTemporaryDir dir;
    FreedesktopShell shell;
    FakeFileManager fake;
    // Declared after fake and so destroyed before it: the connection handle goes before the object
    // exported on it.
    std::unique_ptr<QDBusConnection> fake_bus;
};

QTEST_MAIN(TestShellFreedesktop)
#include "test_shell_freedesktop.moc"
