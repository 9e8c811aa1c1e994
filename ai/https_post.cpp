/*
 * Sends one POST through libcurl and gathers the answer in memory. https_post sets up a fresh
 * handle and blocks in easy_perform, which calls _write for arriving data and _progress at
 * intervals; either can stop the transfer by its return value. The resulting code is then turned
 * into an AIFailure or a response. The body, header list, sink, error buffer and trust object are
 * handed over as pointers, so they must stay alive until easy_perform returns.
 */
#include "ai/https_post.h"

#include "ai/adapters.h"
#include "ai/ai_failure.h"
#include "ai/curl_api.h"
#include "ai/https_trust.h"

#include "core/background_work.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace ostrel {

namespace {

// Atomic, so requests on other threads can read these settings without a lock.
std::atomic<long> g_connect_secs{REQUEST_TIMEOUT_SECS};
std::atomic<long> g_idle_secs{REQUEST_TIMEOUT_SECS};
std::atomic<HttpsTransport> g_transport{nullptr};

struct Sink
{
    std::string body;
    // Tells a refusal by _write apart from other write errors once easy_perform has returned.
    bool too_large = false;
};

std::size_t _write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t length = size * count;
    // Checked before appending, so the body never grows past the limit; one of exactly
    // MAX_RESPONSE_BYTES is still accepted.
    if (sink->body.size() + length > MAX_RESPONSE_BYTES) {
        sink->too_large = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, length);
    return length;
}

int _progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which https_post
    // reports as "Cancelled".
    return program_ending() ? 1 : 0;
}

// Groups libcurl's codes into the failure kinds callers see. A malformed address gets
// "ConfigError", the same kind provider_base_url throws for a bad override.
std::string _kind(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "TimeoutError";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "NameResolutionError";
    case CURLE_COULDNT_CONNECT:
        return "ConnectionError";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return "TLSError";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "ConfigError";
    default:
        return "TransportError";
    }
}

} // namespace

void set_https_timeouts_for_testing(HttpsTimeouts timeouts)
{
    g_connect_secs = timeouts.connect_secs;
    g_idle_secs = timeouts.idle_secs;
}

HttpsTimeouts https_timeouts()
{
    return {g_connect_secs.load(), g_idle_secs.load()};
}

void set_https_transport_for_testing(HttpsTransport transport)
{
    g_transport = transport;
}

void https_global_init()
{
    curl_set_up_at_start();
}

HttpsResponse https_post(const QString& url, const std::vector<std::string>& headers, const std::string& body)
{
    // Loaded once, so the test and the call use the same pointer even if another thread resets it
    // in between.
    if (const HttpsTransport transport = g_transport.load())
        return transport(url, headers, body);
    const std::string address = url.toStdString();
    const std::vector<std::string> chain = {"POST " + address, "curl_easy_perform"};
    const char* unloadable = nullptr;
    const CurlApi* api = curl_api(&unloadable);
    if (!api)
        throw AIFailure("TransportError",
                        std::string("libcurl could not be loaded: ") +
                            (unloadable ? unloadable : "no reason given"),
                        chain);
    std::unique_ptr<CURL, void (*)(CURL*)> handle(api->easy_init(), api->easy_cleanup);
    if (!handle)
        throw AIFailure("TransportError", "could not start an HTTPS request", chain);
    CURL* h = handle.get();

    // "Expect:" with no value stops libcurl from asking for 100-continue on
    // large bodies: the wait costs up to a second, and a server that refuses
    // the expectation (417) would make libcurl send the POST a second time.
    std::vector<std::string> all_headers = headers;
    all_headers.emplace_back("Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(nullptr, api->slist_free_all);
    for (const auto& header : all_headers) {
        // slist_append returns the list's head, or null with the old list untouched and still
        // owned by header_list. From the second header on the head is the same pointer, so it is
        // released before the reset, which would otherwise free the list just extended.
        curl_slist* grown = api->slist_append(header_list.get(), header.c_str());
        if (!grown)
            throw AIFailure("MemoryError", "could not build the request headers", chain);
        (void)header_list.release();
        header_list.reset(grown);
    }

    // Starts empty, so a first byte of zero later means libcurl left no detail.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Sink sink;
    const HttpsTimeouts timeouts = https_timeouts();

    api->easy_setopt(h, CURLOPT_URL, address.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    api->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
#else
    api->easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
    // threads.
    api->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(h, CURLOPT_POST, 1L);
    api->easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    // Given explicitly because libcurl would otherwise measure the body with strlen and stop at a
    // zero byte.
    api->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api->easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    // A 3xx answer comes back as an ordinary response, and the request's headers and body go to no
    // second host.
    api->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    api->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeouts.connect_secs);
    // Together with the next option: below one byte per second for idle_secs ends the request as
    // "TimeoutError". There is no limit on the total time, so a slow but steady answer may take
    // longer.
    api->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeouts.idle_secs);
    // Refuses by the announced length, before the body is read; the count in _write covers answers
    // that announce none.
    api->easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_RESPONSE_BYTES));
    api->easy_setopt(h, CURLOPT_WRITEFUNCTION, &_write);
    api->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    api->easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // Called about once a second even while nothing arrives: a request still
    // out when the program ends is abandoned there, before main returns.
    api->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &_progress);
    // libcurl calls the progress function only when this is 0.
    api->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Not read again, but held until the function returns, because libcurl may keep only a raw
    // pointer to what it owns. Null means there is nothing to hold.
    const std::shared_ptr<void> trust = _apply_trust(*api, h);

    const CURLcode code = api->easy_perform(h);
    if (code != CURLE_OK) {
        // Stops caused by this program are sorted out first: a refusal by _write arrives as
        // CURLE_WRITE_ERROR, which _kind would call a plain "TransportError".
        if (code == CURLE_ABORTED_BY_CALLBACK && program_ending())
            throw AIFailure("Cancelled", "the program ended before the answer came", chain);
        if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
            throw AIFailure("ResponseTooLarge",
                            "the response is larger than 64 MB and was refused without reading it whole",
                            chain);
        std::string message = api->easy_strerror(code);
        if (error_buffer[0] != '\0')
            message += std::string(" (") + error_buffer + ")";
        throw AIFailure(_kind(code), message, chain);
    }
    HttpsResponse response;
    api->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // Moved, since a copy could duplicate up to 64 MB.
    response.body = std::move(sink.body);
    return response;
}

} // namespace ostrel
