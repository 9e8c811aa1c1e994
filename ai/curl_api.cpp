#include "ai/curl_api.h"

#include <mutex>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace ostrel {

namespace {

#ifdef _WIN32

const CurlApi LINKED = {&curl_global_init,  &curl_easy_init,    &curl_easy_setopt,
                        &curl_easy_perform, &curl_easy_getinfo, &curl_easy_strerror,
                        &curl_easy_cleanup, &curl_slist_append, &curl_slist_free_all};

#else

// The soname of libcurl's binary interface, unchanged since 2006.
const char LIBRARY[] = "libcurl.so.4";

void* g_library = nullptr;
CurlApi g_api{};
const char* g_error = nullptr;

template <class F> bool _bind(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(g_library, name));
    return slot != nullptr;
}

void _load()
{
    // Local: its symbols serve only these look-ups, never anyone else's.
    g_library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        g_error = dlerror();
        return;
    }
    CurlApi api{};
    if (!_bind(api.global_init, "curl_global_init") || !_bind(api.easy_init, "curl_easy_init") ||
        !_bind(api.easy_setopt, "curl_easy_setopt") || !_bind(api.easy_perform, "curl_easy_perform") ||
        !_bind(api.easy_getinfo, "curl_easy_getinfo") || !_bind(api.easy_strerror, "curl_easy_strerror") ||
        !_bind(api.easy_cleanup, "curl_easy_cleanup") || !_bind(api.slist_append, "curl_slist_append") ||
        !_bind(api.slist_free_all, "curl_slist_free_all")) {
        g_error = "a libcurl function is missing";
        return;
    }
    // Once, before any request. A libcurl built thread-safe (the "threadsafe"
    // feature, 7.84 and later, as every current distribution ships it) may be
    // set up with other threads running; the program's own threads never
    // call into libcurl or its TLS library before this.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_error = "libcurl could not be set up";
        return;
    }
    g_api = api;
}

#endif

} // namespace

const CurlApi* curl_api(const char** error)
{
#ifdef _WIN32
    (void)error;
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return &LINKED;
#else
    static std::once_flag ready;
    std::call_once(ready, _load);
    if (!g_api.easy_init) {
        if (error)
            *error = g_error;
        return nullptr;
    }
    return &g_api;
#endif
}

void curl_set_up_at_start()
{
#ifdef _WIN32
    curl_api();
#endif
}

void* curl_library_symbol(const char* name)
{
#ifdef _WIN32
    (void)name;
    return nullptr;
#else
    return curl_api() ? dlsym(g_library, name) : nullptr;
#endif
}

} // namespace ostrel
