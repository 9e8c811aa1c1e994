#pragma once

namespace ostrel {

// The program's own options, read before the application object exists:
// --version and --help print and end the run; an unknown option prints the
// help to standard error and ends it with 2. Qt's own options (-platform,
// -style, -session and the rest) are known here and left for Qt. Returns the
// exit code when the run ends here, or -1 to go on.
int handle_command_line(int argc, char** argv);

} // namespace ostrel
