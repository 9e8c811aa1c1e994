#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

// A request that could not produce an answer or an error text: transport,
// time-out, TLS, an unreadable response. `kind` names the sort of failure
// ("TimeoutError", "TLSError", ...) and `chain` the operations it arose in,
// outermost first; both end up in the diagnostic trace the user sees.
class AIFailure final : public std::runtime_error
{
public:
    AIFailure(std::string kind, const std::string& message, std::vector<std::string> chain = {});

    const std::string& kind() const { return kind_name; }
    const std::vector<std::string>& chain() const { return operations; }

    // A copy with `operation` as the new outermost step.
    AIFailure within(const std::string& operation) const;
    // A copy whose message and chain have the credential masked.
    AIFailure masked(const QString& credential) const;

private:
    std::string kind_name;
    std::vector<std::string> operations;
};

// Replaces every occurrence of the credential by "***": the raw form and the
// forms it takes inside a URL query and inside a JSON string, since a
// transport message may quote the request address and an error body may echo
// the request. An empty credential leaves the text as it is.
QString mask_credential(QString text, const QString& credential);
std::string mask_credential(const std::string& text, const QString& credential);

// "שגיאה" + ":\n" + message + "\n\n" + a trace naming the kind, the message
// and the chain of operations; the credential masked.
QString failure_text(const std::string& kind, const std::string& message,
                     const std::vector<std::string>& chain, const QString& credential);

} // namespace ostrel
