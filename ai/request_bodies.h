#pragma once

#include "ai/history_message.h"

#include <QString>

#include <string>

namespace ostrel {

// The request bodies and the Gemini address exactly as the adapters send
// them; separate so that tests and benchmarks can look at them without a
// network.
std::string claude_request_body(const Conversation& history);
std::string gpt_request_body(const Conversation& history);
std::string gemini_request_body(const Conversation& history);
std::string kelvora_request_body(const QString& code, const Conversation& history);
QString gemini_request_url(const QString& api_key);

} // namespace ostrel
