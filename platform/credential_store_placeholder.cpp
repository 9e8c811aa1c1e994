/*
 * Supplies the in-memory store, so secrets last only for the run.
 */
#include "platform/credential_store.h"

namespace ostrel {
std::unique_ptr<CredentialStore> make_credential_store()
{
    return std::make_unique<MemoryCredentialStore>();
}
} // namespace ostrel
