#include "ai/ask_ai.h"
#include "ai/adapters.h"
#include "ai/ai_failure.h"

#include "core/i18n.h"

#include <nlohmann/json.hpp>

#include <new>

namespace ostrel {

namespace {

using Adapter = QString (*)(const QString&, const Conversation&);

// Whatever goes wrong inside an adapter leaves here as an AIFailure whose
// message and chain no longer hold the credential, so a caller that shows
// what() (the name search) cannot leak it either.
QString _call(Adapter adapter, const char* name, const QString& api_key, const Conversation& history)
{
    const std::string frame = std::string("ask_ai -> ") + name;
    try {
        return adapter(api_key, history);
    } catch (const AIFailure& failure) {
        throw failure.within(frame).masked(api_key);
    } catch (const nlohmann::json::exception& e) {
        throw AIFailure("JSONError", e.what(), {frame}).masked(api_key);
    } catch (const std::bad_alloc&) {
        throw AIFailure("MemoryError", "out of memory while handling the request", {frame});
    } catch (const std::exception& e) {
        throw AIFailure("Exception", e.what(), {frame}).masked(api_key);
    }
}

} // namespace

QString ask_ai(const QString& provider, const QString& api_key, const Conversation& history)
{
    if (provider == QLatin1String("claude"))
        return _call(&ask_claude, "ask_claude", api_key, history);
    if (provider == QLatin1String("gpt"))
        return _call(&ask_gpt, "ask_gpt", api_key, history);
    if (provider == QLatin1String("gemini"))
        return _call(&ask_gemini, "ask_gemini", api_key, history);
    if (provider == QLatin1String("kelvora"))
        return _call(&ask_kelvora, "ask_kelvora", api_key, history);
    return t("ספק לא מוכר.");
}

} // namespace ostrel
