#pragma once

namespace ostrel {

// The application-wide style sheet, applied once in main. Buttons named
// "primary" take the accent colour; windows set only a few styles of their own.
extern const char APP_STYLESHEET[];

} // namespace ostrel
