#pragma once

// A MainWindow on recording doubles, with its configuration folder and home
// in a temporary folder of the test process.

#include "app/main_window.h"
#include "app/settings_dialogs.h"
#include "app/tray.h"
#include "core/config.h"
#include "core/i18n.h"
#include "tests/support/config_fixture.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/system_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace ostrel::test {

// Answers the settings dialogs as a test tells it to; records what was asked.
class FakeDialogs final : public SettingsDialogs
{
public:
    void pick_folder(QWidget* owner, const QString& title, Picked picked) override
    {
        asked << QStringLiteral("folder:") + title;
        owners << owner;
        if (!answer.isEmpty())
            picked(answer);
    }
    void pick_save_file(QWidget* owner, const QString& title, const QString& start, const QString& filter,
                        Picked picked) override
    {
        asked << QStringLiteral("save:") + title + QStringLiteral("|") + start + QStringLiteral("|") + filter;
        owners << owner;
        if (!answer.isEmpty())
            picked(answer);
    }
    void pick_files(QWidget* owner, const QString& title, PickedFiles picked) override
    {
        asked << QStringLiteral("files:") + title;
        owners << owner;
        if (!files_answer.isEmpty())
            picked(files_answer);
    }
    void inform(QWidget* owner, const QString& title, const QString& text,
                std::function<void()> dismissed) override
    {
        asked << QStringLiteral("inform:") + title + QStringLiteral("|") + text;
        owners << owner;
        pending = std::move(dismissed);
        if (!hold)
            dismiss();
    }
    void dismiss()
    {
        if (auto f = std::exchange(pending, nullptr))
            f();
    }

    QString answer;           // the chosen path; empty: the user cancels
    QStringList files_answer; // the chosen files; empty: the user cancels
    bool hold = false;        // keep a notice open until dismiss()
    QStringList asked;
    QList<QWidget*> owners;
    std::function<void()> pending;
};

// The rig's APPDATA and HOME: the test program's shared sandbox.
inline const QTemporaryDir& rig_root()
{
    return process_sandbox().root;
}

inline QString rig_home()
{
    return process_sandbox().home();
}

struct ShellRig
{
    FakeKeyboardHook hook;
    FakeScreenGrab grab;
    FakeCredentialStore credentials;
    FakeShell shell;
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> win;

    // `config` is written as the configuration file first (nothing: no file).
    explicit ShellRig(const QByteArray& config = {}, const QString& api_key = {}, const QString& code = {})
        : ShellRig(false, config, api_key, code)
    {}

    // The same, with the credential store holding its answer back until
    // credentials.release_reads(): the window is built meanwhile.
    struct Held
    {};
    ShellRig(Held, const QByteArray& config = {}, const QString& api_key = {}, const QString& code = {})
        : ShellRig(true, config, api_key, code)
    {}

    ~ShellRig()
    {
        // The window waits for its reader, which waits for the store.
        credentials.release_reads();
    }

    MainWindow* operator->() const { return win.get(); }

private:
    ShellRig(bool held, const QByteArray& config, const QString& api_key, const QString& code)
    {
        rig_root();
        QFile::remove(CONFIG_PATH());
        QDir(CONFIG_PATH()).removeRecursively();
        if (!config.isEmpty()) {
            QFile f(CONFIG_PATH());
            if (f.open(QIODevice::WriteOnly))
                f.write(config);
        }
        if (!api_key.isEmpty())
            credentials.secrets[QString::fromLatin1(API_KEY_ENTRY)] = api_key;
        if (!code.isEmpty())
            credentials.secrets[QString::fromLatin1(KELVORA_CODE_ENTRY)] = code;
        if (held)
            credentials.hold_reads();
        win = std::make_unique<MainWindow>(*qApp, Backends{hook, grab, credentials, shell, &dialogs});
        // Most tests start from a settled window.
        if (!held)
            win->wait_for_credentials();
    }
};

} // namespace ostrel::test
