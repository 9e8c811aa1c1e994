/*
 * Writes the conversation as "contents" made of parts, posts it with the key in the address, and
 * reads the text of the first part of the first candidate. A reply without "candidates" is
 * returned as error text; a gap further down throws an AIFailure naming the path that was missing.
 */
#include "ai/adapter_support.h"
#include "ai/adapters.h"
#include "ai/endpoints.h"
#include "ai/history_json.h"
#include "ai/json_body_writer.h"
#include "ai/request_bodies.h"

#include <QUrl>

namespace ostrel {

std::string gemini_request_body(const Conversation& history)
{
    JsonBodyWriter out(history_payload_size(history));
    out.begin_object();
    out.key("contents");
    out.begin_array();
    for (const auto& m : history) {
        out.begin_object();
        out.key("role");
        // Every role other than "user" is sent as "model", whatever name the history uses for it.
        out.value(m.role == QLatin1String("user") ? "user" : "model");
        out.key("parts");
        out.begin_array();
        out.begin_object();
        out.key("text");
        out.value(m.text);
        out.end_object();
        // Attachments follow the text part and are sent for either role, each with its own MIME
        // type, PDFs included.
        if (m.images) {
            for (const auto& a : *m.images) {
                out.begin_object();
                out.key("inline_data");
                out.begin_object();
                out.key("mime_type");
                out.value(a.mime);
                out.key("data");
                out.value_bytes(a.data);
                out.end_object();
                out.end_object();
            }
        }
        out.end_array();
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

// A key of a&b ends the address as key=a%26b. mask_credential knows this form too, so a transport
// message quoting the address can still be masked.
QString gemini_request_url(const QString& api_key)
{
    // Percent-encoded: a real key is unchanged, a pasted "&" or "#" can no
    // longer rewrite the address.
    return provider_base_url(Provider::gemini) + QStringLiteral("/v1beta/models/") +
           MODELS.at(QStringLiteral("gemini")) + QStringLiteral(":generateContent?key=") +
           QString::fromLatin1(QUrl::toPercentEncoding(api_key));
}

QString ask_gemini(const QString& api_key, const Conversation& history)
{
    // The key goes into the address and not into a header, and encoding turns a line break into
    // %0A, so require_header_safe is not called here.
    const QString url = gemini_request_url(api_key);
    const std::string body = gemini_request_body(history);
    const HttpsResponse response = https_post(url, {"Content-Type: application/json"}, body);
    const ordered_json json = parse_response(response, api_key);
    if (!json.is_object() || !json.contains("candidates"))
        return api_error_text(json, api_key);
    // Each step passes the full path down to its own level, so a candidate without content is
    // reported as lacking candidates[0].content.
    const ordered_json& candidate = first(json["candidates"], "candidates[0]");
    const ordered_json& content = step(candidate, "content", "candidates[0].content");
    const ordered_json& part =
        first(step(content, "parts", "candidates[0].content.parts"), "candidates[0].content.parts[0]");
    return answer_text(step(part, "text", "candidates[0].content.parts[0].text"),
                       "candidates[0].content.parts[0].text");
}

} // namespace ostrel
