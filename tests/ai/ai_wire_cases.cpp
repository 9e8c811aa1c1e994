// Bodies as the provider must receive them; kept apart from the test class
// because raw strings with escaped quotes confuse moc.
#include "tests/ai/ai_wire_cases.h"

#include "tests/ai/ai_fixtures.h"

#include <nlohmann/json.hpp>

namespace ostrel::test {

// The same text is written out in the gemini query and in the relay bodies below, so a change here
// has to be made there too.
const QString WIRE_KEY = QStringLiteral("sk-test-Key_123");

// The canonical compact form of a hand-written document: what a byte-exact
// body must equal (members in the written order, nlohmann's escaping).
static QByteArray canonical(const char* json)
{
    // An ordered_json keeps members as written, where the plain json type would sort them; dump()
    // without arguments adds no spaces. {"b": 1, "a": 2} becomes {"b":1,"a":2}. A document that
    // does not parse throws.
    return QByteArray::fromStdString(nlohmann::ordered_json::parse(json).dump());
}

// The values are positional and follow the order of WireCase's fields, so a field added or moved
// there shifts every case here. The key travels differently in each: in a header for claude and
// gpt, in the query for gemini, in the body for the relay.
WireCase wire_case(const QString& provider)
{
    if (provider == QLatin1String("claude"))
        return {
            "claude",
            "/v1/messages",
            "",
            {{"x-api-key", WIRE_KEY.toUtf8()},
             {"anthropic-version", "2023-06-01"},
             {"content-type", "application/json"}},
            R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"תשובה"}],
                    "model":"claude-sonnet-4-6","stop_reason":"end_turn","stop_sequence":null,
                    "usage":{"input_tokens":10,"output_tokens":2}})",
            "anthropic-messages.schema.json",
            "MessageCreateParams",
            "Message"};
    if (provider == QLatin1String("gpt"))
        return {"gpt",
                "/v1/chat/completions",
                "",
                {{"Authorization", "Bearer " + WIRE_KEY.toUtf8()}, {"Content-Type", "application/json"}},
                R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-4o",
                    "choices":[{"index":0,"message":{"role":"assistant","content":"תשובה","refusal":null},
                    "logprobs":null,"finish_reason":"stop"}],
                    "usage":{"prompt_tokens":10,"completion_tokens":2,"total_tokens":12}})",
                "openai-chat-completions.schema.json",
                "CreateChatCompletionRequest",
                "CreateChatCompletionResponse"};
    if (provider == QLatin1String("gemini"))
        return {
            "gemini",
            "/v1beta/models/gemini-flash-latest:generateContent",
            "key=sk-test-Key_123",
            {{"Content-Type", "application/json"}},
            R"({"candidates":[{"content":{"parts":[{"text":"תשובה"}],"role":"model"},"finishReason":"STOP",
                    "index":0}],"usageMetadata":{"promptTokenCount":10,"candidatesTokenCount":2,
                    "totalTokenCount":12},"modelVersion":"gemini-flash-latest","responseId":"r-1"})",
            "gemini-generate-content.schema.json",
            "GenerateContentRequest",
            "GenerateContentResponse"};
    // Reached for every name other than the three above, so a misspelt provider gets the relay's
    // case instead of an error.
    return {"kelvora", "/api/ask", "", {{"Content-Type", "application/json"}}, R"({"text":"תשובה"})",
            "",        "",         ""};
}

// The explain conversation (a PNG, an answer, a follow-up) and the files
// conversation (a PDF and a JPEG), as each provider must receive them.
static const char* _expected(const QString& provider, const QString& conversation)
{
    // Any name other than "explain" selects the files conversation.
    const bool explain = conversation == QLatin1String("explain");
    // Attachments come before the text, a PDF as a document and a picture as an image. A message
    // without attachments has a plain string as its content, not a list.
    if (provider == QLatin1String("claude"))
        return explain ? R"({"model":"claude-sonnet-4-6","max_tokens":1500,"messages":[
            {"role":"user","content":[
              {"type":"image","source":{"type":"base64","media_type":"image/png","data":"@PNG"}},
              {"type":"text","text":"הסבר בפשטות מה רואים בתמונה \"הזאת\"."}]},
            {"role":"assistant","content":"זו תיבת דו-שיח.\nהיא שואלת C:\\temp"},
            {"role":"user","content":"ומה הכפתור השני עושה?"}]})"
                       : R"({"model":"claude-sonnet-4-6","max_tokens":1500,"messages":[
            {"role":"user","content":[
              {"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"@PDF"}},
              {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"@JPEG"}},
              {"type":"text","text":"קבצים:\n\nמה כתוב בחוזה?\n"}]}]})";
    // Here the text comes first and pictures follow as data URLs. The PDF is not sent; a note is
    // added to the question instead. The three line breaks before it are the question's own final
    // one and two that separate the note.
    if (provider == QLatin1String("gpt"))
        return explain ? R"({"model":"gpt-4o","max_tokens":1500,"messages":[
            {"role":"user","content":[
              {"type":"text","text":"הסבר בפשטות מה רואים בתמונה \"הזאת\"."},
              {"type":"image_url","image_url":{"url":"data:image/png;base64,@PNG"}}]},
            {"role":"assistant","content":"זו תיבת דו-שיח.\nהיא שואלת C:\\temp"},
            {"role":"user","content":"ומה הכפתור השני עושה?"}]})"
                       : R"({"model":"gpt-4o","max_tokens":1500,"messages":[
            {"role":"user","content":[
              {"type":"text","text":"קבצים:\n\nמה כתוב בחוזה?\n\n\n[הערה: קבצי PDF (PDF) לא נתמכים בספק GPT - בחר Gemini או מנוי קלבורה]"},
              {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,@JPEG"}}]}]})";
    // The assistant's role is called "model", and every message has a list of parts, even with
    // text alone. The body names no model, since that is part of the path in wire_case.
    if (provider == QLatin1String("gemini"))
        return explain ? R"({"contents":[
            {"role":"user","parts":[{"text":"הסבר בפשטות מה רואים בתמונה \"הזאת\"."},
              {"inline_data":{"mime_type":"image/png","data":"@PNG"}}]},
            {"role":"model","parts":[{"text":"זו תיבת דו-שיח.\nהיא שואלת C:\\temp"}]},
            {"role":"user","parts":[{"text":"ומה הכפתור השני עושה?"}]}]})"
                       : R"({"contents":[
            {"role":"user","parts":[{"text":"קבצים:\n\nמה כתוב בחוזה?\n"},
              {"inline_data":{"mime_type":"application/pdf","data":"@PDF"}},
              {"inline_data":{"mime_type":"image/jpeg","data":"@JPEG"}}]}]})";
    // The key is sent as "code". "images" holds every attachment, the PDF included, and is left
    // out when a message has none.
    return explain ? R"({"code":"sk-test-Key_123","history":[
            {"role":"user","text":"הסבר בפשטות מה רואים בתמונה \"הזאת\".","images":[{"data":"@PNG","mime":"image/png"}]},
            {"role":"assistant","text":"זו תיבת דו-שיח.\nהיא שואלת C:\\temp"},
            {"role":"user","text":"ומה הכפתור השני עושה?"}]})"
                   : R"({"code":"sk-test-Key_123","history":[
            {"role":"user","text":"קבצים:\n\nמה כתוב בחוזה?\n","images":[
              {"data":"@PDF","mime":"application/pdf"},{"data":"@JPEG","mime":"image/jpeg"}]}]})";
}

QByteArray expected_body(const QString& provider, const QString& conversation)
{
    // The payloads go in after the JSON has been written, which gives the same bytes because
    // base64 has no character that nlohmann escapes. Nor does it contain "@", so a payload already
    // filled in cannot be mistaken for a later marker. The "(PDF)" in the gpt note has no "@" and
    // stays as it is.
    return canonical(_expected(provider, conversation))
        .replace("@PNG", png64())
        .replace("@PDF", pdf64())
        .replace("@JPEG", jpeg64());
}

} // namespace ostrel::test
