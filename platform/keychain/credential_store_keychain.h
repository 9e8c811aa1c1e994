#pragma once

#include "platform/credential_store.h"

#include <chrono>

namespace ostrel {

// Long enough for the user to answer the keyring's unlock prompt, short
// enough that a store that never answers does not hang the program.
inline constexpr std::chrono::milliseconds KEYCHAIN_TIMEOUT{20000};

// The QtKeychain store with its own time-out; make_credential_store() uses
// KEYCHAIN_TIMEOUT. A call that gets no answer in time fails with a message.
std::unique_ptr<CredentialStore> make_keychain_credential_store(std::chrono::milliseconds timeout);

} // namespace ostrel
