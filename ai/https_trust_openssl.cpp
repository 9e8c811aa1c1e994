// Trust anchors where libcurl speaks TLS through OpenSSL.
//
// Left to itself, every fresh handle reads and parses the whole system bundle
// (about 150 certificates, tens of milliseconds) before its handshake, and a
// request is one fresh handle by design. So the anchors are parsed once into
// one X509_STORE, which every request's SSL context then shares: libcurl is
// told to load no file of its own, and the store is put in through
// CURLOPT_SSL_CTX_FUNCTION. The store is built anew only when the files it
// came from change (other path, size or modification time).
//
// libcurl neither reads SSL_CERT_FILE nor lets CURLOPT_CAINFO add to the
// default bundle, so the store holds the system's anchors and the extra ones
// together.
#include "ai/https_post.h"
#include "ai/https_trust.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace ostrel {

namespace {

const char FALLBACK_BUNDLE[] = "/etc/ssl/certs/ca-certificates.crt";

// The TLS library's functions, taken from what libcurl loaded (so that they
// are those of the very library it speaks through), never linked in.
struct SslApi
{
    decltype(&X509_STORE_new) store_new;
    decltype(&X509_STORE_free) store_free;
    decltype(&X509_STORE_up_ref) store_up_ref;
    decltype(&X509_STORE_add_lookup) store_add_lookup;
    decltype(&X509_LOOKUP_file) lookup_file;
    decltype(&X509_LOOKUP_hash_dir) lookup_hash_dir;
    decltype(&X509_load_cert_crl_file) load_cert_crl_file;
    decltype(&X509_LOOKUP_ctrl) lookup_ctrl;
    decltype(&SSL_CTX_set_cert_store) ctx_set_cert_store;
    decltype(&ERR_clear_error) clear_errors;
};

template <class F> bool _bind(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(curl_library_symbol(name));
    return slot != nullptr;
}

// Null when libcurl speaks through no OpenSSL it could be found in.
const SslApi* _ssl()
{
    static const SslApi* api = [] {
        static SslApi a{};
        const bool all =
            _bind(a.store_new, "X509_STORE_new") && _bind(a.store_free, "X509_STORE_free") &&
            _bind(a.store_up_ref, "X509_STORE_up_ref") &&
            _bind(a.store_add_lookup, "X509_STORE_add_lookup") && _bind(a.lookup_file, "X509_LOOKUP_file") &&
            _bind(a.lookup_hash_dir, "X509_LOOKUP_hash_dir") &&
            _bind(a.load_cert_crl_file, "X509_load_cert_crl_file") &&
            _bind(a.lookup_ctrl, "X509_LOOKUP_ctrl") &&
            _bind(a.ctx_set_cert_store, "SSL_CTX_set_cert_store") && _bind(a.clear_errors, "ERR_clear_error");
        return all ? &a : nullptr;
    }();
    return api;
}

std::mutex g_mutex;
QString g_system_bundle_override;

// What a store was built from; a different answer means a new store.
struct Source
{
    QString bundle;
    QString directory;
    QString extra;
    qint64 bundle_size = -1, bundle_mtime = -1;
    qint64 extra_size = -1, extra_mtime = -1;

    bool operator==(const Source& o) const
    {
        return bundle == o.bundle && directory == o.directory && extra == o.extra &&
               bundle_size == o.bundle_size && bundle_mtime == o.bundle_mtime && extra_size == o.extra_size &&
               extra_mtime == o.extra_mtime;
    }
};

struct StoreFree
{
    void operator()(X509_STORE* store) const { _ssl()->store_free(store); }
};

struct Cache
{
    Source source;
    std::shared_ptr<X509_STORE> store;
};
Cache g_cache;

void _stamp(const QString& path, qint64& size, qint64& mtime)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return;
    size = info.size();
    mtime = info.lastModified().toMSecsSinceEpoch();
}

Source _current_source(const CurlApi& curl, CURL* handle, const QString& override_bundle)
{
    Source source;
    source.bundle = override_bundle;
    if (source.bundle.isEmpty()) {
        const char* bundle = nullptr;
        if (curl.easy_getinfo(handle, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
            source.bundle = QString::fromLocal8Bit(bundle);
        if (source.bundle.isEmpty())
            source.bundle = QString::fromLatin1(FALLBACK_BUNDLE);
#if LIBCURL_VERSION_NUM >= 0x075400
        // The hashed folder libcurl would also look in; read lazily, per issuer.
        const char* directory = nullptr;
        if (curl.easy_getinfo(handle, CURLINFO_CAPATH, &directory) == CURLE_OK && directory)
            source.directory = QString::fromLocal8Bit(directory);
#endif
    }
    source.extra = qEnvironmentVariable("SSL_CERT_FILE");
    _stamp(source.bundle, source.bundle_size, source.bundle_mtime);
    _stamp(source.extra, source.extra_size, source.extra_mtime);
    return source;
}

// Certificates and revocation lists of one PEM file, as libcurl loads a
// CA file; a file that is missing or unreadable adds nothing.
void _load_pem_file(const SslApi& ssl, X509_STORE* store, const QString& path)
{
    if (path.isEmpty())
        return;
    X509_LOOKUP* lookup = ssl.store_add_lookup(store, ssl.lookup_file());
    if (lookup)
        ssl.load_cert_crl_file(lookup, QFile::encodeName(path).constData(), X509_FILETYPE_PEM);
}

std::shared_ptr<X509_STORE> _build(const SslApi& ssl, const Source& source)
{
    X509_STORE* made = ssl.store_new();
    if (!made)
        return nullptr;
    std::shared_ptr<X509_STORE> store(made, StoreFree());
    _load_pem_file(ssl, store.get(), source.bundle);
    _load_pem_file(ssl, store.get(), source.extra);
    if (!source.directory.isEmpty()) {
        X509_LOOKUP* lookup = ssl.store_add_lookup(store.get(), ssl.lookup_hash_dir());
        // What X509_LOOKUP_add_dir() stands for.
        if (lookup)
            ssl.lookup_ctrl(lookup, X509_L_ADD_DIR, QFile::encodeName(source.directory).constData(),
                            X509_FILETYPE_PEM, nullptr);
    }
    // Errors of unparsable entries stay in this thread's queue otherwise and
    // would be blamed on the next TLS failure.
    ssl.clear_errors();
    return store;
}

std::shared_ptr<X509_STORE> _shared_store(const SslApi& ssl, const CurlApi& curl, CURL* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const Source source = _current_source(curl, handle, g_system_bundle_override);
    if (!g_cache.store || !(g_cache.source == source)) {
        g_cache.store = _build(ssl, source);
        g_cache.source = source;
    }
    return g_cache.store;
}

CURLcode _use_store(CURL*, void* ssl_ctx, void* user)
{
    auto* store = static_cast<X509_STORE*>(user);
    // The context takes one reference and drops it when it goes; the store it
    // had is empty, since libcurl was given no file to load.
    const SslApi* ssl = _ssl();
    if (!ssl->store_up_ref(store))
        return CURLE_SSL_CACERT_BADFILE;
    ssl->ctx_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
    return CURLE_OK;
}

// The old way, for a libcurl without the context callback: the same anchors
// as one in-memory PEM, parsed by this request.
std::shared_ptr<void> _per_request_trust(const CurlApi& curl, CURL* handle, const Source& source,
                                         bool bundle_overridden)
{
    if (source.extra.isEmpty() && !bundle_overridden)
        return nullptr; // libcurl's own default bundle is the same
    QFile bundle(source.bundle), extra(source.extra);
    auto blob = std::make_shared<QByteArray>();
    if (bundle.open(QIODevice::ReadOnly))
        *blob = bundle.readAll();
    if (!blob->isEmpty() && !blob->endsWith('\n'))
        *blob += '\n';
    if (!source.extra.isEmpty() && extra.open(QIODevice::ReadOnly))
        *blob += extra.readAll();
    curl_blob pem{blob->data(), static_cast<std::size_t>(blob->size()), CURL_BLOB_COPY};
    curl.easy_setopt(handle, CURLOPT_CAINFO_BLOB, &pem);
    return blob;
}

} // namespace

void set_system_ca_bundle_for_testing(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_system_bundle_override = path;
}

std::shared_ptr<void> _apply_trust(const CurlApi& curl, CURL* handle)
{
    const SslApi* ssl = _ssl();
    std::shared_ptr<X509_STORE> store = ssl ? _shared_store(*ssl, curl, handle) : nullptr;
    if (store && curl.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &_use_store) == CURLE_OK &&
        curl.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, store.get()) == CURLE_OK) {
        curl.easy_setopt(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        curl.easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        return store;
    }
    curl.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, static_cast<void*>(nullptr));
    Source source;
    bool overridden = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        source = _current_source(curl, handle, g_system_bundle_override);
        overridden = !g_system_bundle_override.isEmpty();
    }
    return _per_request_trust(curl, handle, source, overridden);
}

} // namespace ostrel
