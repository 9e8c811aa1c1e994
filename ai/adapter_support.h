#pragma once

#include "ai/history_message.h"
#include "ai/https_post.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ostrel {

using ordered_json = nlohmann::ordered_json;

// A credential that would change the request (a line break ending a header)
// is refused before anything is sent.
void require_header_safe(const QString& credential, const char* what);

// The response parsed as JSON, or AIFailure("ResponseNotJSON") quoting the
// start of the body with the credential masked.
ordered_json parse_response(const HttpsResponse& response, const QString& credential);

// "שגיאת API" + ":\n" + the response as pretty JSON, credential masked.
QString api_error_text(const ordered_json& response, const QString& credential);

// Steps down a response whose answer member exists; a missing or mistyped
// step is a failure naming the path.
const ordered_json& step(const ordered_json& value, const char* member, const char* path);
const ordered_json& first(const ordered_json& value, const char* path);
QString answer_text(const ordered_json& value, const char* path);

bool has_attachments(const HistoryMessage& message);

} // namespace ostrel
