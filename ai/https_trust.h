#pragma once

#include "ai/curl_api.h"

#include <memory>

namespace ostrel {

// Sets up which certificate authorities `handle` trusts: the system's, plus
// those in the PEM file named by SSL_CERT_FILE when it is set. Verification
// itself is always on; this only chooses the anchors. The returned object
// holds what libcurl refers to and must outlive the request.
//
// One file per TLS library: https_trust_openssl.cpp (a trust store parsed once
// per process and shared by every request) and https_trust_schannel.cpp
// (Windows' own store).
std::shared_ptr<void> _apply_trust(const CurlApi& api, CURL* handle);

} // namespace ostrel
