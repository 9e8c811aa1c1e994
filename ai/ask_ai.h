#pragma once

#include "ai/history_message.h"

#include <QString>

namespace ostrel {

// Sends one conversation to the chosen provider; blocks. Returns the answer or
// an error text built by the adapter; throws std::exception on a failure
// (transport, time-out, unreadable response). Worker threads only.
QString ask_ai(const QString& provider, const QString& api_key, const Conversation& history);

} // namespace ostrel
