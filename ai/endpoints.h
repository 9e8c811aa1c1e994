#pragma once

#include <QString>

namespace ostrel {

enum class Provider
{
    claude,
    gpt,
    gemini,
    kelvora
};

// The provider's base address without a trailing "/": the built-in host, or
// the environment override (OSTREL_CLAUDE_BASE_URL, OSTREL_GPT_BASE_URL,
// OSTREL_GEMINI_BASE_URL, OSTREL_RELAY_BASE_URL) for gateways and tests.
// An override that is not an https:// address throws AIFailure ("ConfigError")
// so that no request is made.
QString provider_base_url(Provider provider);

// The relay's built-in host (a build setting).
QString relay_host();

} // namespace ostrel
