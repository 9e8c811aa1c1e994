/*
 * Turns a provider's HTTP reply into answer text, or into an AIFailure that says how the reply
 * fell short. An adapter parses the body, walks down to the answer with step and first, and ends
 * with answer_text; each of them throws on an unexpected shape, so the calls can be chained
 * without checks in between. step and first return references into the parsed response, which
 * therefore has to outlive the walk.
 */
#include "ai/adapter_support.h"

#include "ai/ai_failure.h"

#include "core/i18n.h"
#include "core/json_depth.h"

#include <algorithm>

namespace ostrel {

namespace {

// The innermost part of the chain for a reply that could not be used; callers put their own steps
// in front of it with AIFailure::within.
const std::vector<std::string> PARSE_CHAIN = {"read the response"};

std::string _describe(const ordered_json& value)
{
    if (value.is_null())
        return "null";
    return value.type_name();
}

} // namespace

void require_header_safe(const QString& credential, const char* what)
{
    // Tabs are refused along with line breaks, while an empty credential and characters above 0x7F
    // pass. The message names only the kind of credential, not its value.
    for (const QChar c : credential) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw AIFailure("ConfigError",
                            std::string("the ") + what +
                                " contains a line break or another control character; no request was sent",
                            {"build the request"});
    }
}

ordered_json parse_response(const HttpsResponse& response, const QString& credential)
{
    // Comes before the parse, so a body that is too deep is never built into a tree that dump
    // would later descend recursively.
    if (!json_depth_within(response.body.data(), response.body.size()))
        throw AIFailure("ResponseNotJSON",
                        "the response (HTTP status " + std::to_string(response.status) + ", " +
                            std::to_string(response.body.size()) +
                            " bytes) nests arrays and objects deeper than " + std::to_string(MAX_JSON_DEPTH) +
                            " levels",
                        PARSE_CHAIN);
    try {
        return ordered_json::parse(response.body);
    } catch (const nlohmann::json::parse_error& e) {
        // Masked before it is cut: a credential the body echoes across the
        // cut would otherwise leave its first half in the message. The
        // window holds the excerpt's characters plus the longest form of the
        // credential (escaped, six bytes per byte).
        constexpr int EXCERPT_CHARS = 160;
        constexpr int REASON_CHARS = 300;
        // A UTF-8 character takes at most four bytes, so a 40-byte credential gives 160 * 4 + 40 *
        // 6 = 880 bytes to decode and mask; the cut to 160 characters comes after that.
        const std::size_t window =
            std::size_t(EXCERPT_CHARS) * 4 + static_cast<std::size_t>(credential.toUtf8().size()) * 6;
        const std::size_t head = std::min(response.body.size(), window);
        QString excerpt =
            mask_credential(QString::fromUtf8(response.body.data(), static_cast<int>(head)), credential)
                .left(EXCERPT_CHARS);
        // Keep the excerpt on one readable line.
        for (QChar& c : excerpt)
            if (c.unicode() < 0x20)
                c = QLatin1Char(' ');
        // The parser's message quotes the whole token it was reading, which
        // may be most of the body: masked, then cut like the excerpt.
        const QString reason =
            mask_credential(QString::fromStdString(e.what()), credential).left(REASON_CHARS);
        // An empty body also ends up here, and its message then leaves out the "it begins" part.
        throw AIFailure("ResponseNotJSON",
                        "the response (HTTP status " + std::to_string(response.status) + ", " +
                            std::to_string(response.body.size()) +
                            " bytes) is not JSON: " + reason.toStdString() +
                            (excerpt.isEmpty() ? std::string() : " -- it begins: " + excerpt.toStdString()),
                        PARSE_CHAIN);
    }
}

QString api_error_text(const ordered_json& response, const QString& credential)
{
    // The dump keeps non-ASCII text readable instead of escaping it, and puts a replacement
    // character where invalid UTF-8 would otherwise make it throw. Masking follows the dump
    // because that is where a credential takes its JSON-escaped form.
    const std::string pretty = response.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return mask_credential(t("שגיאת API") + QStringLiteral(":\n") + QString::fromStdString(pretty),
                           credential);
}

const ordered_json& step(const ordered_json& value, const char* member, const char* path)
{
    // The check has to come first: operator[] on a const object is undefined for a missing key. A
    // member that is present but null passes here and fails at the next step with "found null".
    if (!value.is_object() || !value.contains(member))
        throw AIFailure("ResponseFormatError",
                        std::string("the response lacks ") + path + " (found " + _describe(value) + ")",
                        PARSE_CHAIN);
    return value[member];
}

const ordered_json& first(const ordered_json& value, const char* path)
{
    // front() is undefined on an empty array, so that case is refused too and reported as "an
    // empty list".
    if (!value.is_array() || value.empty())
        throw AIFailure("ResponseFormatError",
                        std::string("the response lacks ") + path + " (found " +
                            (value.is_array() ? std::string("an empty list") : _describe(value)) + ")",
                        PARSE_CHAIN);
    return value.front();
}

QString answer_text(const ordered_json& value, const char* path)
{
    // get_ref would throw the JSON library's own exception on another type; checking first gives a
    // failure that names the path. An empty string still counts as an answer.
    if (!value.is_string())
        throw AIFailure("ResponseFormatError",
                        std::string("the answer ") + path + " is not text (found " + _describe(value) + ")",
                        PARSE_CHAIN);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

bool has_attachments(const HistoryMessage& message)
{
    return message.images && !message.images->empty();
}

} // namespace ostrel
