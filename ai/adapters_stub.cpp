/*
 * Defines the model table and the relay address, and gives the four adapters bodies that throw a
 * "NotImplemented" AIFailure before anything is sent.
 */
#include "ai/adapters.h"
#include "ai/ai_failure.h"

namespace ostrel {

// The request builders look their model up with at(), which throws std::out_of_range when the key
// is absent, so a renamed key must change there too.
const std::map<QString, QString> MODELS = {
    {QStringLiteral("claude"), QStringLiteral("claude-sonnet-4-6")},
    {QStringLiteral("gpt"), QStringLiteral("gpt-4o")},
    {QStringLiteral("gemini"), QStringLiteral("gemini-flash-latest")},
};
const QString KELVORA_API_URL = QStringLiteral("https://" OSTREL_RELAY_HOST "/api/ask");

QString ask_claude(const QString&, const Conversation&)
{
    throw AIFailure("NotImplemented", "not yet");
}
QString ask_gpt(const QString&, const Conversation&)
{
    throw AIFailure("NotImplemented", "not yet");
}
QString ask_gemini(const QString&, const Conversation&)
{
    throw AIFailure("NotImplemented", "not yet");
}
QString ask_kelvora(const QString&, const Conversation&)
{
    throw AIFailure("NotImplemented", "not yet");
}

} // namespace ostrel
