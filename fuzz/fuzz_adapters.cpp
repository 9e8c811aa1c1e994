// A provider's response through each of the four adapters, the network
// replaced by a stub: nothing but the failure type leaves ask_ai, and the
// credential shows in no text, neither raw nor as a URL or JSON would quote it.

#include "fuzz/fuzz_support.h"

#include "ai/ai_failure.h"
#include "ai/ask_ai.h"
#include "ai/https_post.h"

#include <QUrl>

#include <nlohmann/json.hpp>

using namespace ostrel;

namespace {

const QString CANARY = QStringLiteral("fz-Canary/+\"x\u05d0");
HttpsResponse g_response;

HttpsResponse _stub(const QString&, const std::vector<std::string>&, const std::string&)
{
    return g_response;
}

void _check_clean(const QString& text, bool failure = false)
{
    const QByteArray percent = QUrl::toPercentEncoding(CANARY);
    const std::string json_escaped = nlohmann::json(CANARY.toStdString()).dump();
    const QString json_form = QString::fromStdString(json_escaped.substr(1, json_escaped.size() - 2));
    FUZZ_CHECK_DETAIL(!text.contains(CANARY), text);
    FUZZ_CHECK_DETAIL(!text.contains(QString::fromLatin1(percent), Qt::CaseInsensitive), text);
    FUZZ_CHECK_DETAIL(!text.contains(json_form), text);
    // A failure's text is shown, stored, logged and sent again with every
    // later question: it stays small whatever the body was.
    if (failure)
        FUZZ_CHECK_DETAIL(text.size() <= 16 * 1024, text.left(300));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_https_transport_for_testing(&_stub);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    static const long STATUSES[] = {200, 200, 400, 401, 403, 404, 429, 500, 503, 0};
    g_response.status = STATUSES[in.pick(sizeof STATUSES / sizeof STATUSES[0])];
    g_response.body = in.rest().toStdString();

    const Conversation history = {
        HistoryMessage{QStringLiteral("user"), QStringLiteral("hello"), std::nullopt}};
    for (const char* provider : {"claude", "gpt", "gemini", "kelvora"}) {
        try {
            _check_clean(ask_ai(QString::fromLatin1(provider), CANARY, history));
        } catch (const AIFailure& failure) {
            _check_clean(QString::fromUtf8(failure.what()), true);
            _check_clean(failure_text(failure.kind(), failure.what(), failure.chain(), CANARY), true);
            for (const std::string& step : failure.chain())
                _check_clean(QString::fromStdString(step), true);
        }
    }
    return 0;
}
