/*
 * Writes the conversation as a JSON body, posts it with the key in a header, and takes the answer
 * from content[0].text. A reply that parses but has no "content" comes back as error text for the
 * user, while one that has it in another shape throws. The HTTP status plays no part in that
 * choice.
 */
#include "ai/adapter_support.h"
#include "ai/adapters.h"
#include "ai/endpoints.h"
#include "ai/history_json.h"
#include "ai/json_body_writer.h"
#include "ai/request_bodies.h"

namespace ostrel {

std::string claude_request_body(const Conversation& history)
{
    JsonBodyWriter out(history_payload_size(history));
    out.begin_object();
    out.key("model");
    out.value(MODELS.at(QStringLiteral("claude")));
    out.key("max_tokens");
    out.value(MAX_TOKENS);
    out.key("messages");
    out.begin_array();
    for (const auto& m : history) {
        out.begin_object();
        out.key("role");
        out.value(m.role);
        out.key("content");
        // Only a user message with attachments becomes a list of blocks; others are sent as a
        // plain string, and attachments under another role are left out.
        if (m.role == QLatin1String("user") && has_attachments(m)) {
            out.begin_array();
            for (const auto& a : *m.images) {
                // Everything that is not a PDF is sent as an image under its own media type.
                const bool pdf = a.mime == QLatin1String("application/pdf");
                out.begin_object();
                out.key("type");
                out.value(pdf ? "document" : "image");
                out.key("source");
                out.begin_object();
                out.key("type");
                out.value("base64");
                out.key("media_type");
                out.value(a.mime);
                out.key("data");
                out.value_bytes(a.data);
                out.end_object();
                out.end_object();
            }
            // The text block follows the attachments and is written even when the text is empty.
            out.begin_object();
            out.key("type");
            out.value("text");
            out.key("text");
            out.value(m.text);
            out.end_object();
            out.end_array();
        } else {
            out.value(m.text);
        }
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

QString ask_claude(const QString& api_key, const Conversation& history)
{
    // Has to run before the key is placed in the x-api-key header below.
    require_header_safe(api_key, "API key");
    const QString url = provider_base_url(Provider::claude) + QStringLiteral("/v1/messages");
    const std::string body = claude_request_body(history);
    const HttpsResponse response =
        https_post(url,
                   {"x-api-key: " + api_key.toStdString(), "anthropic-version: 2023-06-01",
                    "content-type: application/json"},
                   body);
    const ordered_json json = parse_response(response, api_key);
    if (!json.is_object() || !json.contains("content"))
        return api_error_text(json, api_key);
    // Only the first block is read; if it has no "text" member, step throws. The references point
    // into json, and answer_text copies the text out before json is destroyed.
    const ordered_json& block = first(json["content"], "content[0]");
    return answer_text(step(block, "text", "content[0].text"), "content[0].text");
}

} // namespace ostrel
