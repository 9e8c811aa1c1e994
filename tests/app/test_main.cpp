// The program's main in a process of its own, under the test command's X
// server and Secret Service: libcurl is set up before any thread exists, the
// application takes its font and style sheet, and closing every chat window
// and hiding the settings window leaves the program running.
//
// Not a QtTest case: main makes the application object itself. The checks run
// from the event loop of that object and end it with a code of their own.
#include "app/app_stylesheet.h"
#include "app/main_window.h"
#include "screen/result_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>

#include <cstdio>
#include <functional>

#include <dlfcn.h>

int ostrel_program_main(int argc, char** argv);

namespace {

constexpr int STILL_RUNNING = 42;

int g_curl_inits = 0;
int g_threads_at_curl_init = -1;
bool g_app_at_curl_init = false;
QStringList g_failures;

int _threads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void _check(bool ok, const char* what)
{
    if (!ok)
        g_failures << QString::fromUtf8(what);
}

// Polls until done() holds, then runs next; gives up after ten seconds.
void _when(std::function<bool()> done, std::function<void()> next, int tries = 200)
{
    if (done()) {
        next();
        return;
    }
    if (tries == 0) {
        g_failures << QStringLiteral("timed out waiting");
        qApp->exit(1);
        return;
    }
    QTimer::singleShot(50, qApp, [=] { _when(done, next, tries - 1); });
}

ostrel::MainWindow* _main_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<ostrel::MainWindow*>(w))
            return main;
    return nullptr;
}

void _checks()
{
    _check(g_curl_inits == 1, "libcurl was not set up exactly once at start");
    _check(g_threads_at_curl_init == 1, "libcurl was set up while other threads ran");
    _check(!g_app_at_curl_init, "libcurl was set up after the application object");
    _check(QApplication::font().family() == QLatin1String("Segoe UI"),
           "the application font is not Segoe UI");
    _check(QApplication::font().pointSizeF() == 10.0, "the application font is not 10 points");
    _check(qApp->styleSheet() == QString::fromUtf8(ostrel::APP_STYLESHEET), "the style sheet is not applied");

    ostrel::MainWindow* main = _main_window();
    if (!main) {
        g_failures << QStringLiteral("no settings window");
        qApp->exit(1);
        return;
    }
    _when([main] { return main->isVisible(); },
          [main] {
              main->on_region(0, 0, 16, 16);
              QPointer<ostrel::ResultWindow> chat = main->result_win.data();
              _when([chat] { return chat && chat->isVisible() && chat->input->isEnabled(); },
                    [main, chat] {
                        // The settings window first: closing the last
                        // visible window is what would end the loop.
                        main->close();
                        chat->close();
                        _check(!chat->isVisible() && !main->isVisible(), "a window stayed on screen");
                        // Had the last closed window ended the loop, this would never run.
                        QTimer::singleShot(500, qApp, [] { qApp->exit(STILL_RUNNING); });
                    });
          });
}

void _at_application_start()
{
    QTimer::singleShot(0, qApp, _checks);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(_at_application_start)

// Stands in for libcurl's own set-up, noting the moment, and hands on to it.
extern "C" CURLcode curl_global_init(long flags)
{
    ++g_curl_inits;
    g_threads_at_curl_init = _threads();
    g_app_at_curl_init = QCoreApplication::instance() != nullptr;
    using Init = CURLcode (*)(long);
    const auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "curl_global_init"));
    return real ? real(flags) : CURLE_FAILED_INIT;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X server (run inside the test command)");
        return 0;
    }
    QTemporaryDir root;
    const QString home = QDir(root.path()).filePath(QStringLiteral("home"));
    const QString appdata = QDir(root.path()).filePath(QStringLiteral("appdata"));
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(appdata + QStringLiteral("/ostrel"));
    {
        // The key as an older version kept it in the file: the store is not written.
        QFile config(appdata + QStringLiteral("/ostrel/ostrel_config.json"));
        if (!config.open(QIODevice::WriteOnly))
            return 1;
        config.write(R"({"provider": "gemini", "api_key": "test-key"})");
    }
    qputenv("HOME", home.toUtf8());
    qputenv("APPDATA", appdata.toUtf8());
    // A closed port: the explain window gets its error answer at once.
    qputenv("OSTREL_GEMINI_BASE_URL", "https://127.0.0.1:9");

    const int rc = ostrel_program_main(argc, argv);
    if (rc != STILL_RUNNING)
        g_failures << QStringLiteral("the event loop ended with %1, not by the test").arg(rc);
    for (const QString& f : g_failures)
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(f));
    if (g_failures.isEmpty())
        std::puts("PASS");
    return g_failures.isEmpty() ? 0 : 1;
}
