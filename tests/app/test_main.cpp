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
#include "tests/app/main_rig.h"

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

using namespace ostrel::test;

namespace {

constexpr int STILL_RUNNING = 42;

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

void _checks()
{
    check(!_curl_loaded(), "libcurl was loaded on the way to the first window");
    check(QApplication::font().family() == QLatin1String("Segoe UI"), "the application font is not Segoe UI");
    check(QApplication::font().pointSizeF() == 10.0, "the application font is not 10 points");
    check(qApp->styleSheet() == QString::fromUtf8(ostrel::APP_STYLESHEET), "the style sheet is not applied");

    ostrel::MainWindow* main = main_window();
    if (!main) {
        fail_and_end(QStringLiteral("no settings window"));
        return;
    }
    when([main] { return main->isVisible(); },
         [main] {
             main->on_region(0, 0, 16, 16);
             QPointer<ostrel::ResultWindow> chat = main->result_win.data();
             when([chat] { return chat && chat->isVisible() && chat->input->isEnabled(); },
                  [main, chat] {
                      check(_curl_loaded(), "the request did not load libcurl");
                      check(_curl_set_up_is_thread_safe(),
                            "libcurl, set up with other threads running, is not built thread-safe");
                      // The settings window first: closing the last
                      // visible window is what would end the loop.
                      main->close();
                      chat->close();
                      check(!chat->isVisible() && !main->isVisible(), "a window stayed on screen");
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
    if (skip_without_display())
        return 0;
    QTemporaryDir root;
    // The key as an older version kept it in the file: the store is not written.
    if (!set_up_home(root.path(), R"({"provider": "gemini", "api_key": "test-key"})"))
        return 1;
    // A closed port: the explain window gets its error answer at once.
    qputenv("OSTREL_GEMINI_BASE_URL", "https://127.0.0.1:9");

    const int rc = ostrel_program_main(argc, argv);
    if (rc != STILL_RUNNING)
        failures() << QStringLiteral("the event loop ended with %1, not by the test").arg(rc);
    return report();
}
