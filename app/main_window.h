#pragma once

#include "core/config.h"
#include "live/live_indicator.h"
#include "platform/credential_store.h"
#include "platform/keyboard_hook.h"

#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QApplication;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ostrel {

class Clock;
class FilesWindow;
class LiveWindow;
class NameSearch;
class ResultWindow;
class ScreenGrab;
class SelectOverlay;
class SettingsDialogs;
class Shell;
class Tray;

// The platform facilities the controller works through. main makes the real
// ones; tests hand in recording doubles.
struct Backends
{
    KeyboardHook& hook;
    ScreenGrab& grab;
    CredentialStore& credentials;
    Shell& shell;
    SettingsDialogs* dialogs = nullptr; // the system's dialogs when not given
    Clock* clock = nullptr;             // the system's clock when not given
};

// Idle and live fills of the tray icon, as red, green, blue.
inline constexpr int TRAY_IDLE_RGB[3] = {0, 150, 220};
inline constexpr int TRAY_LIVE_RGB[3] = {230, 60, 60};

// The settings window, the owner of the tray icon and the hotkeys, and the
// router from hotkeys and tray entries to the features. It owns every window
// and overlay it opens, one per slot; a replaced one is closed and released.
class MainWindow final : public QWidget, public LiveIndicator
{
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)

public:
    MainWindow(QApplication& app, Backends backends);
    ~MainWindow() override;

    // Routing.
    bool require_key();
    void start_capture();
    void on_region(int x, int y, int width, int height);
    void open_files_window();
    void start_live();
    void on_live_region(int x, int y, int width, int height);
    QString active_key() const;

    // The credential store is read on a thread of its own from the start of
    // the constructor. Until its answer is in `cfg`, the routes and the save
    // wait for it in a queue (in the order they came, run once it arrives),
    // and require_key blocks for it: nothing acts on a credential not yet read.
    bool credentials_read() const;
    // Blocks until the store has answered, then takes its answer (idempotent).
    void wait_for_credentials();

    // The settings form.
    void on_provider_change();
    QString _dirs_text() const;
    void add_search_dir();
    void reset_search_dirs();
    QString _log_path_text() const;
    void choose_log_path();
    void save_and_apply();

    // Tray and hotkeys.
    QIcon _make_tray_icon(int red, int green, int blue) const;
    void set_live_indicator(bool live) override;
    void setup_tray();
    void on_tray_click(QSystemTrayIcon::ActivationReason reason);
    void show_settings();
    void quit_app();
    // Registers the three hotkeys anew. Returns one line per combination that
    // could not be registered (also shown in `status`); the others stay usable.
    // hotkeys_unavailable tells whether the hook cannot work here at all.
    QStringList apply_hotkeys();
    bool hotkeys_unavailable = false;

    QApplication* app;
    AppConfig cfg;

    QPointer<ResultWindow> result_win;
    QPointer<FilesWindow> files_win;
    QPointer<LiveWindow> live_win;
    QPointer<SelectOverlay> overlay;
    QPointer<SelectOverlay> live_overlay;

    std::optional<KeyboardHook::Handle> current_hotkey;
    std::optional<KeyboardHook::Handle> current_files_hotkey;
    std::optional<KeyboardHook::Handle> current_live_hotkey;

    Tray* tray = nullptr;

    // Whether the desktop session is ending (log-off, shutdown): a close then
    // comes from the session manager, not from the user. Replaceable by tests.
    std::function<bool()> session_ending;

    // Form widgets, top to bottom.
    QHBoxLayout* lang_row = nullptr;
    QComboBox* lang_box = nullptr;
    QComboBox* provider_box = nullptr;
    QLabel* key_label = nullptr;
    QLineEdit* key_edit = nullptr;
    QLabel* join_link = nullptr;
    QLineEdit* hotkey_edit = nullptr;
    QLineEdit* files_hotkey_edit = nullptr;
    QLineEdit* live_hotkey_edit = nullptr;
    QCheckBox* search_check = nullptr;
    QLabel* search_hint = nullptr;
    QHBoxLayout* dirs_row = nullptr;
    QLabel* dirs_label = nullptr;
    QPushButton* add_dir_btn = nullptr;
    QPushButton* reset_dirs_btn = nullptr;
    QCheckBox* log_check = nullptr;
    QLabel* log_hint = nullptr;
    QHBoxLayout* log_row = nullptr;
    QLabel* log_path_label = nullptr;
    QPushButton* log_btn = nullptr;
    QCheckBox* media_check = nullptr;
    QHBoxLayout* media_row = nullptr;
    QSpinBox* media_days = nullptr;
    QPushButton* save_btn = nullptr;
    QLabel* hint = nullptr;
    QLabel* status = nullptr;
    QLabel* credit = nullptr;

Q_SIGNALS:
    void hotkey_pressed();
    void files_hotkey_pressed();
    void live_hotkey_pressed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct PendingCredentials
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        CredentialRead read;
    };
    void _start_credential_read();
    void _credentials_arrived();
    // True when `route` has been queued to run once the credentials are read.
    bool _defer(void (MainWindow::*route)());

    void _build_form();
    void _fit_height();
    void _finish_save(const SaveResult& saved);
    void _show_problem(const QString& text);
    void _late_credential_outcome(const CredentialStore::LateOutcome& outcome);
    void _remove_hotkeys();
    std::optional<KeyboardHook::Handle> _register(const QString& combination, void (MainWindow::*signal)(),
                                                  QStringList& errors, bool& unavailable);

    KeyboardHook& hook;
    ScreenGrab& grab;
    CredentialStore& credentials;
    Shell& shell;
    Clock& clock;
    std::unique_ptr<SettingsDialogs> own_dialogs;
    SettingsDialogs* dialogs;

    std::shared_ptr<PendingCredentials> credential_read; // null once taken
    std::thread credential_reader;
    std::vector<void (MainWindow::*)()> deferred;
    QStringList startup_hotkey_errors;
    // The file-name index, as every files window searches it.
    std::unique_ptr<NameSearch> name_search;
};

} // namespace ostrel
