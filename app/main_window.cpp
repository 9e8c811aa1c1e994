#include "app/main_window.h"

#include "app/settings_dialogs.h"
#include "app/tray.h"
#include "core/clock.h"
#include "core/i18n.h"
#include "files/files_window.h"
#include "live/live_window.h"
#include "platform/credential_store.h"
#include "screen/capture.h"
#include "screen/media_archive.h"
#include "screen/result_window.h"
#include "screen/select_overlay.h"
#include "search/index_name_search.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

namespace ostrel {

namespace {

// Puts a fresh object into a slot; the one it held is closed and released.
// Work still running for a released window finishes on its worker thread,
// which holds what it needs itself and whose answer dies with the receiver.
template <class T> void _replace(QPointer<T>& slot, T* fresh)
{
    T* old = slot.data();
    slot = fresh;
    if (old && old != fresh) {
        old->close();
        old->deleteLater();
    }
}

template <class T> void _release(QPointer<T>& slot)
{
    // Windows have no Qt parent: they go with the controller.
    delete slot.data();
    slot.clear();
}

} // namespace

MainWindow::MainWindow(QApplication& app_, Backends backends)
    : app(&app_), cfg(load_config_file()), hook(backends.hook), grab(backends.grab),
      credentials(backends.credentials), shell(backends.shell),
      clock(backends.clock ? *backends.clock : system_clock()), dialogs(backends.dialogs),
      name_search(std::make_unique<IndexNameSearch>(clock))
{
    // The credential store first, on a thread of its own: its answer takes a
    // round trip to another process (longer when it must be unlocked), which
    // the window need not wait for. Until it is here, nothing acts on the
    // credentials (see _defer).
    _start_credential_read();

    if (!dialogs) {
        own_dialogs = std::make_unique<SystemDialogs>();
        dialogs = own_dialogs.get();
    }

    // Qt closes every window while the session manager asks the program to
    // commit its data; that is when the session is ending.
    session_ending = [this] { return app->isSavingSession(); };

    _build_form();

    // A credential write or removal that timed out may still be carried out;
    // the user was told it failed, so say what finally happened. The store
    // calls from its own thread: the news is queued to this one.
    credentials.on_late_outcome([this](const CredentialStore::LateOutcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome] { _late_credential_outcome(outcome); }, Qt::QueuedConnection);
    });

    // Queued even where the hook calls back on this thread: a press during
    // start-up is handled once the event loop runs, and the routes never run
    // inside the hook's callback.
    connect(this, &MainWindow::hotkey_pressed, this, &MainWindow::start_capture, Qt::QueuedConnection);
    connect(this, &MainWindow::files_hotkey_pressed, this, &MainWindow::open_files_window,
            Qt::QueuedConnection);
    connect(this, &MainWindow::live_hotkey_pressed, this, &MainWindow::start_live, Qt::QueuedConnection);

    current_hotkey.reset();
    current_files_hotkey.reset();
    current_live_hotkey.reset();

    cleanup_old_media(cfg);
    on_provider_change();
    startup_hotkey_errors = apply_hotkeys();
    setup_tray();
}

void MainWindow::_start_credential_read()
{
    auto pending = std::make_shared<PendingCredentials>();
    credential_read = pending;
    CredentialStore& store = credentials;
    credential_reader = std::thread([this, pending, &store] {
        CredentialRead read = read_credentials(store);
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->read = std::move(read);
            pending->done = true;
        }
        pending->cv.notify_all();
        // Delivered through the event loop; dropped if the window is gone.
        QMetaObject::invokeMethod(this, &MainWindow::_credentials_arrived, Qt::QueuedConnection);
    });
}

bool MainWindow::credentials_read() const
{
    return credential_read == nullptr;
}

void MainWindow::wait_for_credentials()
{
    if (!credential_read)
        return;
    std::shared_ptr<PendingCredentials> pending = std::move(credential_read);
    CredentialRead read;
    {
        std::unique_lock<std::mutex> lock(pending->mutex);
        pending->cv.wait(lock, [&pending] { return pending->done; });
        read = std::move(pending->read);
    }
    apply_credentials(cfg, read);
    // What the user typed meanwhile stays; an untouched field shows the
    // stored credential of the provider chosen in the form.
    if (!key_edit->isModified())
        on_provider_change();
    if (!cfg.credential_error.isEmpty()) {
        // The store could not be read: a credential may exist that we cannot see.
        _show_problem((QStringList{cfg.credential_error} << startup_hotkey_errors).join(QLatin1Char('\n')));
    }
}

void MainWindow::_credentials_arrived()
{
    wait_for_credentials();
    // In the order they came. The list is emptied first, so that they run
    // now instead of waiting behind themselves.
    const std::vector<void (MainWindow::*)()> routes = std::exchange(deferred, {});
    for (const auto route : routes)
        (this->*route)();
}

bool MainWindow::_defer(void (MainWindow::*route)())
{
    // Also after the read when earlier routes still wait: they go first.
    if (credentials_read() && deferred.empty())
        return false;
    deferred.push_back(route);
    return true;
}

MainWindow::~MainWindow()
{
    // No callback may reach this object from the store's thread once it is gone.
    credentials.on_late_outcome(nullptr);
    // The reader refers to the store and to this window; its answer, if
    // still on its way, is dropped with the window.
    if (credential_reader.joinable())
        credential_reader.join();
    // Nor from the hook's thread.
    _remove_hotkeys();
    _release(result_win);
    _release(files_win);
    _release(live_win);
    _release(overlay);
    _release(live_overlay);
}

QString MainWindow::active_key() const
{
    return ostrel::active_key(cfg);
}

void MainWindow::_show_problem(const QString& text)
{
    status->setStyleSheet(QStringLiteral("color: red;"));
    status->setText(text);
    _fit_height();
}

void MainWindow::_late_credential_outcome(const CredentialStore::LateOutcome& outcome)
{
    using Op = CredentialStore::LateOutcome::Op;
    const QString entry = outcome.entry;
    QString text;
    if (outcome.result.ok) {
        text = outcome.op == Op::Write
                   ? QStringLiteral("The credential store has saved %1 after all.").arg(entry)
                   : QStringLiteral("The credential store has removed %1 after all.").arg(entry);
        // What the store holds now is what the user saved: an empty field
        // from here on means "cleared", not "unknown".
        cfg.unread_credentials.removeAll(entry);
        if (cfg.unread_credentials.isEmpty())
            cfg.credential_error.clear();
        status->setStyleSheet(QString());
        status->setText(text);
        _fit_height();
    } else {
        text =
            (outcome.op == Op::Write ? QStringLiteral("The credential store finally failed to save %1: ")
                                     : QStringLiteral("The credential store finally failed to remove %1: "))
                .arg(entry) +
            outcome.result.error;
        _show_problem(text);
    }
    if (tray)
        tray->show_message(t("אוסטרל"), text,
                           outcome.result.ok ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning, 5000);
}

bool MainWindow::require_key()
{
    // Never an empty guess: the store's answer decides (the routes wait for
    // it without blocking; a direct call waits here).
    wait_for_credentials();
    if (!active_key().isEmpty())
        return true;
    _show_problem(t("הכנס מפתח API או קוד מנוי קודם!"));
    show_settings();
    return false;
}

void MainWindow::start_capture()
{
    if (_defer(&MainWindow::start_capture) || !require_key())
        return;
    auto* fresh = new SelectOverlay(&grab);
    _replace(overlay, fresh);
    // Only the current overlay's region counts: one replaced by a second
    // press may still deliver its own before it is deleted.
    connect(fresh, &SelectOverlay::region_selected, this, [this, fresh](int x, int y, int width, int height) {
        if (overlay == fresh)
            on_region(x, y, width, height);
    });
    fresh->show_full_screen();
}

void MainWindow::on_region(int x, int y, int width, int height)
{
    // The overlay has done its work and is already off the screen.
    _replace(overlay, static_cast<SelectOverlay*>(nullptr));
    const PngResult png = capture_region_png(grab, ScreenRegion{x, y, width, height});
    if (!png.ok) {
        // The user is waiting for an explanation: say why none comes.
        tray->show_message(t("אוסטרל"), png.error, QSystemTrayIcon::Warning, 5000);
        return;
    }
    auto* fresh = new ResultWindow(cfg.provider(), active_key(), &cfg);
    _replace(result_win, fresh);
    fresh->show_it();
    // One conversion: the Base64 bytes go into the conversation as they are,
    // and the archive takes the PNG itself.
    fresh->start_new(png.png.toBase64(), png.png);
}

void MainWindow::open_files_window()
{
    if (_defer(&MainWindow::open_files_window) || !require_key())
        return;
    if (files_win && files_win->isVisible()) {
        // Raising alone leaves a minimised window in the task bar.
        if (files_win->isMinimized())
            files_win->setWindowState(files_win->windowState() & ~Qt::WindowMinimized);
        files_win->show_it();
        return;
    }
    auto* fresh = new FilesWindow(
        cfg.provider(), active_key(), &cfg,
        [this](QWidget* owner, const QString& title, FilesPicked picked) {
            dialogs->pick_files(owner, title, std::move(picked));
        },
        name_search.get(), &shell);
    _replace(files_win, fresh);
    fresh->show_it();
}

void MainWindow::start_live()
{
    if (_defer(&MainWindow::start_live) || !require_key())
        return;
    if (live_win && live_win->isVisible()) {
        if (live_win->isMinimized())
            live_win->setWindowState(live_win->windowState() & ~Qt::WindowMinimized);
        live_win->show_it();
        return;
    }
    auto* fresh = new SelectOverlay(&grab);
    _replace(live_overlay, fresh);
    connect(fresh, &SelectOverlay::region_selected, this, &MainWindow::on_live_region);
    fresh->show_full_screen();
}

void MainWindow::on_live_region(int x, int y, int width, int height)
{
    _replace(live_overlay, static_cast<SelectOverlay*>(nullptr));
    // A closed live window is never shown again: each region gets a new one.
    auto* fresh = new LiveWindow(cfg.provider(), active_key(), &cfg, ScreenRegion{x, y, width, height}, this,
                                 grab, clock);
    _replace(live_win, fresh);
    fresh->show_it();
}

QIcon MainWindow::_make_tray_icon(int red, int green, int blue) const
{
    return QIcon(
        QPixmap::fromImage(_draw_tray_image(QColor(red, green, blue), t("א"), QApplication::font())));
}

void MainWindow::set_live_indicator(bool live)
{
    if (live)
        tray->set_state(_make_tray_icon(TRAY_LIVE_RGB[0], TRAY_LIVE_RGB[1], TRAY_LIVE_RGB[2]),
                        t("אוסטרל - מעקב חי פעיל!"));
    else
        tray->set_state(_make_tray_icon(TRAY_IDLE_RGB[0], TRAY_IDLE_RGB[1], TRAY_IDLE_RGB[2]),
                        t("אוסטרל - hotkey לבחירת אזור / hotkey שני לשאלות על קבצים"));
}

void MainWindow::setup_tray()
{
    tray = new Tray(this);
    set_live_indicator(false);
    connect(tray, &Tray::capture_requested, this, &MainWindow::start_capture);
    connect(tray, &Tray::files_requested, this, &MainWindow::open_files_window);
    connect(tray, &Tray::live_requested, this, &MainWindow::start_live);
    connect(tray, &Tray::settings_requested, this, &MainWindow::show_settings);
    connect(tray, &Tray::quit_requested, this, &MainWindow::quit_app);
    connect(tray, &Tray::activated, this, &MainWindow::on_tray_click);
    tray->show();
}

void MainWindow::on_tray_click(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        start_capture();
}

void MainWindow::show_settings()
{
    // show() leaves a minimised window minimised: the user would see nothing.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Refusing the session manager's close would make the system give up the
    // log-off or shutdown. Nothing is saved at exit, so there is nothing to
    // ask the user either.
    if (session_ending && session_ending()) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
    tray->show_message(t("אוסטרל"), t("התוכנה ממשיכה לרוץ ברקע."), QSystemTrayIcon::Information, 2000);
}

void MainWindow::quit_app()
{
    _remove_hotkeys();
    tray->hide();
    app->exit(0);
}

void MainWindow::_remove_hotkeys()
{
    // The hook ignores handles it no longer knows; each removal stands alone.
    for (auto* handle : {&current_hotkey, &current_files_hotkey, &current_live_hotkey}) {
        if (*handle)
            hook.remove(**handle);
        handle->reset();
    }
}

std::optional<KeyboardHook::Handle> MainWindow::_register(const QString& combination,
                                                          void (MainWindow::*signal)(), QStringList& errors,
                                                          bool& unavailable)
{
    // Runs on the hook's thread: it only emits, and the connection queues the
    // route to the GUI thread.
    KeyboardHook::Registration reg = hook.register_hotkey(combination, [this, signal] { (this->*signal)(); });
    if (!reg.handle) {
        errors << (reg.error.isEmpty() ? combination : reg.error);
        unavailable = unavailable || reg.unavailable;
    }
    return reg.handle;
}

QStringList MainWindow::apply_hotkeys()
{
    _remove_hotkeys();
    QStringList errors;
    bool unavailable = false;
    current_hotkey = _register(cfg.text(KEY_HOTKEY), &MainWindow::hotkey_pressed, errors, unavailable);
    current_files_hotkey =
        _register(cfg.text(KEY_FILES_HOTKEY), &MainWindow::files_hotkey_pressed, errors, unavailable);
    current_live_hotkey =
        _register(cfg.text(KEY_LIVE_HOTKEY), &MainWindow::live_hotkey_pressed, errors, unavailable);
    hotkeys_unavailable = unavailable;
    // A hook that cannot work at all says so once, not once per hotkey.
    errors.removeDuplicates();
    if (!errors.isEmpty())
        _show_problem(errors.join(QLatin1Char('\n')));
    return errors;
}

} // namespace ostrel
