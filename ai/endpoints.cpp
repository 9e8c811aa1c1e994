/*
 * Decides where requests for each provider go. An enum value selects a pair of environment
 * variable name and built-in address, and provider_base_url returns either the built-in address or
 * an override that has passed its checks. The variable is read anew on each call, so nothing is
 * cached between requests.
 */
#include "ai/endpoints.h"

#include "ai/adapters.h"
#include "ai/ai_failure.h"

#include <QUrl>

#ifndef OSTREL_RELAY_HOST
#error "OSTREL_RELAY_HOST must name the relay's host"
#endif

namespace ostrel {

const std::map<QString, QString> MODELS = {
    {QStringLiteral("claude"), QStringLiteral("claude-sonnet-4-6")},
    {QStringLiteral("gpt"), QStringLiteral("gpt-4o")},
    {QStringLiteral("gemini"), QStringLiteral("gemini-flash-latest")},
};

// Fixed when the program is built: OSTREL_RELAY_BASE_URL changes what provider_base_url returns,
// not this address.
const QString KELVORA_API_URL = QStringLiteral("https://" OSTREL_RELAY_HOST "/api/ask");

QString relay_host()
{
    return QStringLiteral(OSTREL_RELAY_HOST);
}

namespace {

struct Endpoint
{
    const char* variable;
    const char* built_in;
};

Endpoint _endpoint(Provider provider)
{
    switch (provider) {
    case Provider::claude:
        return {"OSTREL_CLAUDE_BASE_URL", "https://api.anthropic.com"};
    case Provider::gpt:
        return {"OSTREL_GPT_BASE_URL", "https://api.openai.com"};
    case Provider::gemini:
        return {"OSTREL_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com"};
    // Leaves the switch for the relay's return below, which also gives the function a result on
    // every path.
    case Provider::kelvora:
        break;
    }
    return {"OSTREL_RELAY_BASE_URL", "https://" OSTREL_RELAY_HOST};
}

} // namespace

QString provider_base_url(Provider provider)
{
    const Endpoint endpoint = _endpoint(provider);
    // An empty override counts as none, as with most such variables.
    if (qEnvironmentVariableIsEmpty(endpoint.variable))
        return QString::fromLatin1(endpoint.built_in);

    // A variable holding only spaces is not empty to the test above; it trims to nothing here and
    // is then refused, with no fall back to the built-in address.
    QString value = qEnvironmentVariable(endpoint.variable).trimmed();
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    const QUrl url(value, QUrl::StrictMode);
    // Only an encrypted address: the body carries the credential and the
    // user's screen, so a plain-text override is refused outright.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) || url.hasQuery() ||
        url.hasFragment()) {
        throw AIFailure("ConfigError", std::string(endpoint.variable) +
                                           " must be an https:// address (scheme https, a host, no query); "
                                           "no request was sent");
    }
    return value;
}

} // namespace ostrel
