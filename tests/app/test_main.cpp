// The program's main in a process of its own, under the test command's X
// server and Secret Service: libcurl is not loaded on the way to the first
// window but with the first request, the application takes its font and
// style sheet, and closing every chat window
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

QStringList g_failures;

// The system's libcurl is in the process (loaded by the program itself: this
// test does not link it).
bool _curl_loaded()
{
    void* curl = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (curl)
        dlclose(curl);
    return curl != nullptr;
}

// Loaded with the first request, its set-up runs while other threads do:
// the libcurl must say that its set-up allows that.
bool _curl_set_up_is_thread_safe()
{
    void* curl = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (!curl)
        return false;
    using Info = curl_version_info_data* (*)(CURLversion);
    const auto info = reinterpret_cast<Info>(dlsym(curl, "curl_version_info"));
    const bool safe = info && (info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE);
    dlclose(curl);
    return safe;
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
    _check(!_curl_loaded(), "libcurl was loaded on the way to the first window");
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
                        _check(_curl_loaded(), "the request did not load libcurl");
                        _check(_curl_set_up_is_thread_safe(),
                               "libcurl, set up with other threads running, is not built thread-safe");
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
