/*
 * Writes the conversation as chat messages, posts it with the key as a bearer token, and reads
 * choices[0].message.content. Images travel inside the message as data URLs, while PDFs are
 * dropped and named in a note added to the text. A reply without "choices" becomes error text;
 * other departures from the expected shape throw.
 */
#include "ai/adapter_support.h"
#include "ai/adapters.h"
#include "ai/endpoints.h"
#include "ai/history_json.h"
#include "ai/json_body_writer.h"
#include "ai/request_bodies.h"

#include "core/i18n.h"

#include <QStringList>

namespace ostrel {

namespace {

bool _is_pdf(const Attachment& a)
{
    return a.mime == QLatin1String("application/pdf");
}

// Needs m.images to be set, since it is dereferenced without a check; gpt_request_body makes sure
// of that through has_attachments.
void _write_parts(JsonBodyWriter& out, const HistoryMessage& m)
{
    // PDFs cannot go to this provider; the model is told which were left out.
    QStringList pdf_names;
    // A PDF without a name is listed as "PDF", so report.pdf and a nameless one read "report.pdf,
    // PDF" in the note.
    for (const auto& a : *m.images)
        if (_is_pdf(a))
            pdf_names << (a.name ? *a.name : QStringLiteral("PDF"));
    // A copy, so the note goes into this request only and the conversation itself stays unchanged.
    QString text = m.text;
    if (!pdf_names.isEmpty())
        text += t("\n\n[הערה: קבצי PDF (") + pdf_names.join(QStringLiteral(", ")) +
                t(") לא נתמכים בספק GPT - בחר Gemini או מנוי קלבורה]");

    // The text part is written in every case, so a message whose attachments are all PDFs still
    // sends a part that carries the note.
    out.begin_array();
    out.begin_object();
    out.key("type");
    out.value("text");
    out.key("text");
    out.value(text);
    out.end_object();
    for (const auto& a : *m.images) {
        if (_is_pdf(a))
            continue;
        // For image/png this gives "data:image/png;base64,", which is handed over together with
        // the bytes so that both end up in one JSON string.
        const std::string prefix = "data:" + a.mime.toStdString() + ";base64,";
        out.begin_object();
        out.key("type");
        out.value("image_url");
        out.key("image_url");
        out.begin_object();
        out.key("url");
        out.value_bytes(a.data, prefix);
        out.end_object();
        out.end_object();
    }
    out.end_array();
}

} // namespace

std::string gpt_request_body(const Conversation& history)
{
    JsonBodyWriter out(history_payload_size(history));
    out.begin_object();
    out.key("model");
    out.value(MODELS.at(QStringLiteral("gpt")));
    out.key("max_tokens");
    out.value(MAX_TOKENS);
    out.key("messages");
    out.begin_array();
    for (const auto& m : history) {
        out.begin_object();
        out.key("role");
        out.value(m.role);
        out.key("content");
        // _write_parts runs only for user messages that have attachments; under another role they
        // are left out without a note.
        if (m.role == QLatin1String("user") && has_attachments(m))
            _write_parts(out, m);
        else
            out.value(m.text);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

QString ask_gpt(const QString& api_key, const Conversation& history)
{
    // The key becomes part of the Authorization header, so it is checked before the request is put
    // together.
    require_header_safe(api_key, "API key");
    const QString url = provider_base_url(Provider::gpt) + QStringLiteral("/v1/chat/completions");
    const std::string body = gpt_request_body(history);
    const HttpsResponse response = https_post(
        url, {"Authorization: Bearer " + api_key.toStdString(), "Content-Type: application/json"}, body);
    const ordered_json json = parse_response(response, api_key);
    if (!json.is_object() || !json.contains("choices"))
        return api_error_text(json, api_key);
    const ordered_json& choice = first(json["choices"], "choices[0]");
    const ordered_json& message = step(choice, "message", "choices[0].message");
    // A null "content" passes step, because the member exists, and is then refused by answer_text
    // as "found null".
    return answer_text(step(message, "content", "choices[0].message.content"), "choices[0].message.content");
}

} // namespace ostrel
