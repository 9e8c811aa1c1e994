#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {

struct HttpsResponse
{
    long status = 0;
    std::string body;
};

// What main does for libcurl before any thread starts. Where libcurl is
// linked in (Windows), its process-wide set-up, which is not thread-safe on
// every build. Where it is the system's shared library (Linux), nothing:
// it is loaded and set up with the first request instead (see
// ai/curl_api.h), so the start does not pay for it. Idempotent.
void https_global_init();

// A response body larger than this is refused instead of being read whole.
constexpr std::size_t MAX_RESPONSE_BYTES = std::size_t(64) * 1024 * 1024;

// One POST over HTTPS on a fresh libcurl handle: certificate verified, never
// retried, never redirected, https only. Time-outs: connecting (TLS included)
// and going without any data while waiting. SSL_CERT_FILE adds trust anchors
// to the system's. Throws AIFailure on any transport failure; an HTTP error
// status is not a failure. `body` is sent from where it lies, not copied.
HttpsResponse https_post(const QString& url, const std::vector<std::string>& headers,
                         const std::string& body);

// Tests shorten the time-outs instead of waiting two minutes; process-wide.
struct HttpsTimeouts
{
    long connect_secs;
    long idle_secs;
};
void set_https_timeouts_for_testing(HttpsTimeouts timeouts);
HttpsTimeouts https_timeouts();

// Fuzzing replaces the network: while set, every https_post is answered by
// this function instead (process-wide; null gives the network back).
using HttpsTransport = HttpsResponse (*)(const QString& url, const std::vector<std::string>& headers,
                                         const std::string& body);
void set_https_transport_for_testing(HttpsTransport transport);

// Tests stand in their own file for the system's CA bundle, to show that
// SSL_CERT_FILE adds to it rather than replacing it. Empty: libcurl's default.
void set_system_ca_bundle_for_testing(const QString& path);

} // namespace ostrel
