// Trust anchors on Windows, where libcurl speaks TLS through Schannel.
#include "ai/https_post.h"
#include "ai/https_trust.h"

#include <QByteArray>
#include <QFile>

namespace ostrel {

namespace {

QByteArray _read_file(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Windows keeps its own store; there is no bundle file to stand in for.
void set_system_ca_bundle_for_testing(const QString&)
{}

std::shared_ptr<void> _apply_trust(const CurlApi& api, CURL* handle)
{
    api.easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    auto blob = std::make_shared<QByteArray>(_read_file(qEnvironmentVariable("SSL_CERT_FILE")));
    if (blob->isEmpty())
        return blob;
    curl_blob pem{blob->data(), static_cast<std::size_t>(blob->size()), CURL_BLOB_NOCOPY};
    api.easy_setopt(handle, CURLOPT_CAINFO_BLOB, &pem);
    return blob;
}

} // namespace ostrel
