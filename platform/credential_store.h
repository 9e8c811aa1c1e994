#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace ostrel {

// One secret text per entry name ("Ostrel/api_key"). Calls are synchronous.
class CredentialStore
{
public:
    struct Result
    {
        bool ok = false; // the store answered (a missing entry is ok with an empty value)
        QString value;   // the secret, for read
        QString error;   // why the store could not be used, for the user; never holds the secret
    };

    virtual ~CredentialStore() = default;
    virtual Result read(const QString& entry) = 0;
    virtual Result write(const QString& entry, const QString& secret) = 0;
    virtual Result remove(const QString& entry) = 0;
};

// Keeps secrets in memory for the run; the fallback when no store is reachable.
class MemoryCredentialStore final : public CredentialStore
{
public:
    Result read(const QString& entry) override;
    Result write(const QString& entry, const QString& secret) override;
    Result remove(const QString& entry) override;

private:
    struct Item
    {
        QString entry;
        QString secret;
    };
    std::vector<Item> items;
};

// The OS credential store (Credential Manager, Secret Service).
std::unique_ptr<CredentialStore> make_credential_store();

} // namespace ostrel
