#pragma once

#include <QString>

#include <functional>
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

    // A write or a removal that was reported as failed because the store did
    // not answer in time, and that the store carried out (or refused) after
    // all. A call whose job had not started when its time ran out is
    // abandoned for good and never reported.
    struct LateOutcome
    {
        enum class Op
        {
            Write,
            Remove,
        };
        Op op = Op::Write;
        QString entry;
        Result result; // never holds the secret
    };
    using LateHandler = std::function<void(const LateOutcome&)>;

    virtual ~CredentialStore() = default;
    virtual Result read(const QString& entry) = 0;
    virtual Result write(const QString& entry, const QString& secret) = 0;
    virtual Result remove(const QString& entry) = 0;

    // The handler runs on a thread of the store's own; an empty one stops the
    // reports (once it returns, the old handler is never called again).
    // Stores that always answer in time never call it.
    virtual void on_late_outcome(LateHandler handler) { (void)handler; }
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
