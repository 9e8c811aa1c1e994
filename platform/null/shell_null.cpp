/*
 * Supplies a shell whose calls all return a failure text.
 */
#include "platform/shell.h"

namespace ostrel {
std::unique_ptr<Shell> make_shell()
{
    return std::make_unique<NullShell>();
}
} // namespace ostrel
