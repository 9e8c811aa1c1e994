#include "ai/https_post.h"
#include "app/app_stylesheet.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "core/background_work.h"
#include "core/config.h"
#include "core/i18n.h"
#include "platform/credential_store.h"
#include "platform/keyboard_hook.h"
#include "platform/screen_grab.h"
#include "platform/shell.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFont>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// For the start-up benchmark only (bench/bench_startup.cpp): once the
// settings window is on screen and the event loop is about to wait for input,
// say so on stdout and leave through the tray menu's own exit path.
void _exit_when_idle(ostrel::MainWindow& window)
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &window,
                     [&window, done = false]() mutable {
                         if (!done && window.windowHandle() && window.windowHandle()->isExposed()) {
                             done = true;
                             std::fputs("idle\n", stdout);
                             std::fflush(stdout);
                             window.quit_app();
                         }
                     });
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists: the application object starts some, and
    // libcurl's set-up is not thread-safe on every build.
    ostrel::https_global_init();

    if (const int code = ostrel::handle_command_line(argc, argv); code >= 0)
        return code;

    // The configuration folder and the language come first: every text of
    // the run is resolved in that language.
    ostrel::init_config_paths();
    ostrel::set_language(ostrel::_detect_lang());

    // Everything is painted with the raster engine; on X11 this spares loading
    // the OpenGL driver stack at start (a tenth of a second with Mesa). A
    // choice made in the environment stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setFont(QFont(QStringLiteral("Segoe UI"), 10));
    app.setStyleSheet(QString::fromUtf8(ostrel::APP_STYLESHEET));

    const auto hook = ostrel::make_keyboard_hook();
    const auto grab = ostrel::make_screen_grab();
    const auto credentials = ostrel::make_credential_store();
    const auto shell = ostrel::make_shell();

    ostrel::MainWindow window(app, {*hook, *grab, *credentials, *shell});
    window.show();
    if (qEnvironmentVariableIntValue("OSTREL_BENCH_EXIT_WHEN_IDLE") == 1)
        _exit_when_idle(window);
    const int code = app.exec();
    // Requests still out are abandoned: each worker is told, gives up at
    // once and is waited for, so that none touches the program's state once
    // main returns. One that cannot stop in time (an index scan on a
    // hanging disk) must not outlive the static objects either: the process
    // then ends without running their destructors.
    if (!ostrel::finish_worker_threads(std::chrono::seconds(3))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
