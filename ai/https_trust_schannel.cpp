// Trust anchors on Windows, where libcurl speaks TLS through Schannel.
//
// Without SSL_CERT_FILE, Schannel verifies against the system's store as it
// always does. With it, the file's certificates are trusted in addition to
// the system's: libcurl makes a CA bundle Schannel's only root store, so the
// bundle handed over is the system's roots followed by the file's.
#include "ai/https_post.h"
#include "ai/https_trust.h"
#include "ai/https_trust_win32.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <wincrypt.h>

namespace ostrel {

namespace {

QByteArray _read_file(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void _append_pem(QByteArray& out, const BYTE* der, DWORD size)
{
    const QByteArray base64 =
        QByteArray::fromRawData(reinterpret_cast<const char*>(der), static_cast<int>(size)).toBase64();
    out += "-----BEGIN CERTIFICATE-----\n";
    for (int i = 0; i < base64.size(); i += 64) {
        out += base64.mid(i, 64);
        out += '\n';
    }
    out += "-----END CERTIFICATE-----\n";
}

} // namespace

QByteArray windows_system_roots_pem()
{
    QByteArray pem;
    QSet<QByteArray> seen;
    // The user's roots and the machine's (which take in those installed by
    // policy and by the automatic root update). On Windows the user's store
    // already shows the machine's; not every implementation does, so both
    // are read and each certificate is taken once.
    for (const DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location | CERT_STORE_READONLY_FLAG, L"ROOT");
        if (!store)
            continue;
        PCCERT_CONTEXT cert = nullptr;
        while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
            if (!(cert->dwCertEncodingType & X509_ASN_ENCODING))
                continue;
            const QByteArray der(reinterpret_cast<const char*>(cert->pbCertEncoded),
                                 static_cast<int>(cert->cbCertEncoded));
            if (seen.contains(der))
                continue;
            seen.insert(der);
            _append_pem(pem, cert->pbCertEncoded, cert->cbCertEncoded);
        }
        CertCloseStore(store, 0);
    }
    return pem;
}

// Windows keeps its own store; there is no bundle file to stand in for.
void set_system_ca_bundle_for_testing(const QString&)
{}

std::shared_ptr<void> _apply_trust(const CurlApi& api, CURL* handle)
{
    const QByteArray extra = _read_file(qEnvironmentVariable("SSL_CERT_FILE"));
    if (extra.isEmpty())
        return nullptr; // Schannel's own verification against the system store
    auto blob = std::make_shared<QByteArray>(windows_system_roots_pem());
    *blob += extra;
    if (!blob->endsWith('\n'))
        *blob += '\n';
    curl_blob pem{blob->data(), static_cast<std::size_t>(blob->size()), CURL_BLOB_NOCOPY};
    api.easy_setopt(handle, CURLOPT_CAINFO_BLOB, &pem);
    // With a bundle of its own libcurl checks the chain itself, revocation
    // included. A private CA (a company's inspecting proxy, a test CA) seldom
    // publishes revocation lists: an unknown or unreachable revocation state
    // is let pass, a certificate known to be revoked is still refused.
    api.easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    return blob;
}

} // namespace ostrel
