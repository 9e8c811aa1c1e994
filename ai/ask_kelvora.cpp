#include "ai/adapter_support.h"
#include "ai/adapters.h"
#include "ai/ai_failure.h"
#include "ai/endpoints.h"
#include "ai/history_json.h"
#include "ai/json_body_writer.h"
#include "ai/request_bodies.h"

#include "core/i18n.h"
#include "core/json_depth.h"

namespace ostrel {

std::string kelvora_request_body(const QString& code, const Conversation& history)
{
    JsonBodyWriter out(history_payload_size(history) + static_cast<std::size_t>(code.size()) * 3);
    out.begin_object();
    out.key("code");
    out.value(code);
    out.key("history");
    write_history(out, history);
    out.end_object();
    return out.take();
}

QString ask_kelvora(const QString& code, const Conversation& history)
{
    const QString url = provider_base_url(Provider::kelvora) + QStringLiteral("/api/ask");
    const std::string body = kelvora_request_body(code, history);
    const HttpsResponse response = https_post(url, {"Content-Type: application/json"}, body);

    ordered_json json;
    // Nested deeper than any answer: as unreadable as a body that is no JSON.
    bool readable = json_depth_within(response.body.data(), response.body.size());
    if (readable) {
        try {
            json = ordered_json::parse(response.body);
        } catch (const nlohmann::json::parse_error&) {
            readable = false;
        }
    }
    if (!readable) {
        return mask_credential(t("שגיאה בתקשורת עם שרת קלבורה (סטטוס ") + QString::number(response.status) +
                                   QStringLiteral(")."),
                               code);
    }
    // Only a text member counts: a "text" or "error" of another type falls
    // through to the next rule instead of being shown as JSON.
    if (response.status == 200 && json.is_object() && json.contains("text") && json["text"].is_string())
        return QString::fromStdString(json["text"].get_ref<const std::string&>());
    if (json.is_object() && json.contains("error") && json["error"].is_string())
        return mask_credential(QString::fromStdString(json["error"].get_ref<const std::string&>()), code);
    return mask_credential(t("שגיאה לא ידועה משרת קלבורה."), code);
}

} // namespace ostrel
