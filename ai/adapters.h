#pragma once

#include "ai/history_message.h"

#include <QString>

#include <map>

namespace ostrel {

// The model asked of each direct provider; the relay names none.
extern const std::map<QString, QString> MODELS;

// The relay's request address: "https://" + the relay host + "/api/ask".
extern const QString KELVORA_API_URL;

constexpr int MAX_TOKENS = 1500;
constexpr int REQUEST_TIMEOUT_SECS = 120;

// Each sends exactly one HTTPS POST and returns the answer or an error text
// (credential masked). Failures (transport, time-out, unreadable response)
// are thrown as AIFailure. Worker threads only; the conversation is only read.
QString ask_claude(const QString& api_key, const Conversation& history);
QString ask_gpt(const QString& api_key, const Conversation& history);
QString ask_gemini(const QString& api_key, const Conversation& history);
QString ask_kelvora(const QString& code, const Conversation& history);

} // namespace ostrel
