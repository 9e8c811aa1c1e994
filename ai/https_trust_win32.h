#pragma once

#include <QByteArray>

namespace ostrel {

// The certificates of the system's root stores (the user's and the
// machine's) as PEM, one after the other, each once.
QByteArray windows_system_roots_pem();

} // namespace ostrel
