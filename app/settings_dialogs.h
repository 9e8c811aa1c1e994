#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace ostrel {

// The dialogs the settings window opens. Each returns at once and reports
// through its callback: the GUI thread never waits inside a nested loop (a
// hotkey pressed meanwhile would re-enter the controller), and tests answer
// the dialogs without a person.
class SettingsDialogs
{
public:
    using Picked = std::function<void(const QString& path)>;
    using PickedFiles = std::function<void(const QStringList& paths)>;

    virtual ~SettingsDialogs() = default;
    // `picked` runs only when the user chose something.
    virtual void pick_folder(QWidget* owner, const QString& title, Picked picked) = 0;
    virtual void pick_save_file(QWidget* owner, const QString& title, const QString& start,
                                const QString& filter, Picked picked) = 0;
    // Several existing files, no filter, the default folder; `picked` runs
    // only when at least one was chosen.
    virtual void pick_files(QWidget* owner, const QString& title, PickedFiles picked) = 0;
    // A modal notice; `dismissed` runs once it is closed.
    virtual void inform(QWidget* owner, const QString& title, const QString& text,
                        std::function<void()> dismissed) = 0;
};

// The system's folder picker, save-file dialog and message box, window-modal.
class SystemDialogs final : public SettingsDialogs
{
public:
    void pick_folder(QWidget* owner, const QString& title, Picked picked) override;
    void pick_save_file(QWidget* owner, const QString& title, const QString& start, const QString& filter,
                        Picked picked) override;
    void pick_files(QWidget* owner, const QString& title, PickedFiles picked) override;
    void inform(QWidget* owner, const QString& title, const QString& text,
                std::function<void()> dismissed) override;
};

} // namespace ostrel
