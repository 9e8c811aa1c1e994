#pragma once

#include "ai/history_message.h"

#include <nlohmann/json.hpp>

namespace ostrel {

class JsonBodyWriter;

// The records in the form the relay receives: "role", "text", "images" only
// when present (an empty list stays an empty list); "data", "mime", "name"
// only when present. Reading is strict: a member of the wrong type throws
// nlohmann::json::exception.
void to_json(nlohmann::ordered_json& j, const Attachment& a);
void to_json(nlohmann::ordered_json& j, const HistoryMessage& m);
void from_json(const nlohmann::ordered_json& j, Attachment& a);
void from_json(const nlohmann::ordered_json& j, HistoryMessage& m);

// The same form streamed into a request body; the base64 goes in as it is.
void write_history(JsonBodyWriter& out, const Conversation& history);

// Bytes a conversation contributes to a body, for reserving it in one piece.
std::size_t history_payload_size(const Conversation& history);

} // namespace ostrel
