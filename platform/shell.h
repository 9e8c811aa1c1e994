#pragma once

#include <QString>

#include <memory>

namespace ostrel {

// The desktop shell: open a file with its default application, or show it
// selected in its folder. Both return an empty text on success and the
// system's failure text otherwise.
class Shell
{
public:
    virtual ~Shell() = default;
    virtual QString open_file(const QString& path) = 0;
    virtual QString show_in_folder(const QString& path) = 0;
};

class NullShell final : public Shell
{
public:
    QString open_file(const QString& path) override;
    QString show_in_folder(const QString& path) override;
};

std::unique_ptr<Shell> make_shell();

} // namespace ostrel
