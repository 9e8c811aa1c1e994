#pragma once

#include <curl/curl.h>

namespace ostrel {

// The libcurl functions the HTTPS client calls, and libcurl's process-wide
// set-up done once before the first of them.
//
// On Linux libcurl is the system's shared library, loaded on the first
// request rather than at start: it brings two dozen libraries of its own
// (Kerberos, LDAP, SSH, a second TLS library), which cost the start several
// megabytes and milliseconds for something only a request needs. Elsewhere
// (static libcurl) the table points at the linked functions.
struct CurlApi
{
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    void (*easy_cleanup)(CURL* handle);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// Loads libcurl and runs its set-up on the first call (thread-safe); null
// when libcurl cannot be loaded, with the reason in `error` when given.
const CurlApi* curl_api(const char** error = nullptr);

// What main does before any thread starts: libcurl's set-up where it is
// linked in (it is not thread-safe on every build); nothing where it is
// loaded with the first request.
void curl_set_up_at_start();

// A function of libcurl or of a library it uses (its TLS library), looked
// up in what curl_api() loaded; null when there is none. Used for the TLS
// library's own calls, so they reach the very library libcurl speaks through.
void* curl_library_symbol(const char* name);

} // namespace ostrel
