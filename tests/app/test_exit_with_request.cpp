// The program's main, left through the tray menu's exit while an explain
// request hangs at the provider: main must not return while the request's
// worker still runs, or the worker would go on into what the exit frees
// (the translation tables, OpenSSL's state). Run under the sanitizers, a
// worker touching freed memory is reported here too.
//
// Not a QtTest case: main makes the application object itself.
#include "app/main_window.h"
#include "screen/result_window.h"
#include "tests/app/main_rig.h"
#include "tests/support/fake_provider.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int ostrel_program_main(int argc, char** argv);

using namespace ostrel::test;

namespace {

QString g_record_dir;
bool g_quit_sent = false;
QElapsedTimer g_since_quit;

// Threads named after the request worker's class: Qt names a thread after
// its class, cut to the 15 characters Linux keeps.
int _worker_threads()
{
    int found = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("ostrel::AIWorke"))
            ++found;
    }
    return found;
}

void _checks()
{
    ostrel::MainWindow* main = main_window();
    if (!main) {
        fail_and_end(QStringLiteral("no settings window"));
        return;
    }
    main->on_region(0, 0, 16, 16);
    if (!main->result_win) {
        fail_and_end(QStringLiteral("no explain window"));
        return;
    }
    when([] { return QFile::exists(QDir(g_record_dir).filePath(QStringLiteral("request-0001.json"))); },
         [main] {
             if (_worker_threads() != 1)
                 failures() << QStringLiteral("the request's worker thread was not found");
             g_quit_sent = true;
             g_since_quit.start();
             main->quit_app();
         },
         400);
}

void _at_application_start()
{
    QTimer::singleShot(0, qApp, _checks);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(_at_application_start)

int main(int argc, char** argv)
{
    if (skip_without_display())
        return 0;
    QTemporaryDir root;
    if (!set_up_home(root.path(), R"({"provider": "gemini", "api_key": "test-key", "lang": "en"})"))
        return 1;

    // The provider, a process of its own, reads the request and never answers.
    const QString port_file = QDir(root.path()).filePath(QStringLiteral("port"));
    g_record_dir = QDir(root.path()).filePath(QStringLiteral("rec"));
    QDir().mkpath(g_record_dir);
    const QByteArray fake_path = qgetenv("OSTREL_BINARY_DIR") + "/tests/support/ostrel_fake_provider";
    const QByteArray port_arg = QFile::encodeName(port_file);
    const QByteArray rec_arg = QFile::encodeName(g_record_dir);
    const QString response_file = QDir(root.path()).filePath(QStringLiteral("response.json"));
    {
        QFile response(response_file);
        if (!response.open(QIODevice::WriteOnly))
            return 1;
        response.write(R"({"candidates": []})");
    }
    const QByteArray response_arg = QFile::encodeName(response_file);
    const char* fake_argv[] = {fake_path.constData(),    "--port-file",
                               port_arg.constData(),     "--record-dir",
                               rec_arg.constData(),      "--response-file",
                               response_arg.constData(), "--fault",
                               "never_answer",           nullptr};
    pid_t fake = 0;
    if (posix_spawn(&fake, fake_path.constData(), nullptr, nullptr, const_cast<char**>(fake_argv), environ) !=
        0) {
        std::fprintf(stderr, "FAIL: cannot start %s\n", fake_path.constData());
        return 1;
    }
    QByteArray port;
    for (int i = 0; i < 200 && port.isEmpty(); ++i) {
        QFile f(port_file);
        if (f.open(QIODevice::ReadOnly))
            port = f.readAll().trimmed();
        if (port.isEmpty())
            usleep(50000);
    }
    if (port.isEmpty()) {
        std::fprintf(stderr, "FAIL: the fake provider did not start\n");
        ::kill(fake, SIGKILL);
        return 1;
    }
    qputenv("OSTREL_GEMINI_BASE_URL", "https://127.0.0.1:" + port);
    qputenv("SSL_CERT_FILE", QFile::encodeName(ostrel::test::test_ca_file()));
    qputenv("no_proxy", "127.0.0.1,localhost");

    const int rc = ostrel_program_main(argc, argv);
    const qint64 exit_ms = g_since_quit.isValid() ? g_since_quit.elapsed() : -1;
    if (!g_quit_sent)
        failures() << QStringLiteral("the exit was never chosen");
    if (rc != 0)
        failures() << QStringLiteral("main returned %1, not 0").arg(rc);
    if (_worker_threads() != 0)
        failures() << QStringLiteral("a request's worker still ran when main returned");
    ::kill(fake, SIGTERM);
    ::waitpid(fake, nullptr, 0);
    return report(QStringLiteral("PASS (main returned %1 ms after the exit was chosen)").arg(exit_ms));
}
