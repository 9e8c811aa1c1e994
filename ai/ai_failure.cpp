/*
 * Carries a failed request from where it arose to the text the user reads, and removes the
 * credential on the way. An AIFailure is not changed once built: within and masked return copies,
 * which lets each catching layer add its own step. failure_text then masks, shortens and joins the
 * pieces, and all masking rests on one list of the forms a credential can take.
 */
#include "ai/ai_failure.h"

#include "core/i18n.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ostrel {

AIFailure::AIFailure(std::string kind, const std::string& message, std::vector<std::string> chain)
    : std::runtime_error(message), kind_name(std::move(kind)), operations(std::move(chain))
{}

// A chain of {"read the response"} taken within "ask_ai -> ask_gpt" becomes {"ask_ai -> ask_gpt",
// "read the response"}.
AIFailure AIFailure::within(const std::string& operation) const
{
    std::vector<std::string> outer;
    outer.reserve(operations.size() + 1);
    outer.push_back(operation);
    outer.insert(outer.end(), operations.begin(), operations.end());
    return AIFailure(kind_name, what(), std::move(outer));
}

// The kind is copied as it stands, so a credential must not be put there.
AIFailure AIFailure::masked(const QString& credential) const
{
    std::vector<std::string> chain;
    chain.reserve(operations.size());
    for (const auto& op : operations)
        chain.push_back(mask_credential(op, credential));
    return AIFailure(kind_name, mask_credential(std::string(what()), credential), std::move(chain));
}

namespace {

QStringList _credential_forms(const QString& credential)
{
    QStringList forms;
    // No forms means no replacing; an empty search string would match around every character and
    // fill the text with asterisks.
    if (credential.isEmpty())
        return forms;
    forms << credential;
    // Duplicates are skipped, so a key of letters and digits has a single form, while a"b has
    // three: a"b, a%22b and a\"b.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(credential));
    if (!forms.contains(encoded))
        forms << encoded;
    // The JSON string form, without its quotes.
    const std::string dumped = nlohmann::json(credential.toStdString())
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A dumped string has at least its two quotes, so the subtraction cannot wrap around.
    const QString escaped = QString::fromStdString(dumped.substr(1, dumped.size() - 2));
    if (!forms.contains(escaped))
        forms << escaped;
    // Longest first, so a form that contains another is masked whole.
    std::sort(forms.begin(), forms.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return forms;
}

} // namespace

QString mask_credential(QString text, const QString& credential)
{
    for (const QString& form : _credential_forms(credential))
        text.replace(form, QStringLiteral("***"));
    return text;
}

std::string mask_credential(const std::string& text, const QString& credential)
{
    // Returning early also spares the text a trip through QString, which would alter bytes that
    // are not valid UTF-8.
    if (credential.isEmpty())
        return text;
    return mask_credential(QString::fromStdString(text), credential).toStdString();
}

namespace {

// The text is shown, stored in the conversation, sent back with every later
// question and logged, so each piece is kept to a few lines whatever a
// failure quotes. Masked before it is cut: a cut through the credential
// would otherwise leave its first half behind.
constexpr int MAX_MESSAGE_CHARS = 1000;
constexpr int MAX_STEP_CHARS = 300;
constexpr int MAX_STEPS = 8;

QString _bounded(const std::string& piece, const QString& credential, int max_chars)
{
    QString text = mask_credential(QString::fromStdString(piece), credential);
    if (text.size() <= max_chars)
        return text;
    // Sizes count UTF-16 units. If unit 1000 is the first half of a surrogate pair, the cut moves
    // back to 999 so the pair is not split, and the note counts what is left out from the actual
    // cut.
    int cut = max_chars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" [… ") + QString::number(text.size() - cut) +
           QStringLiteral(" more characters]");
}

} // namespace

QString failure_text(const std::string& kind, const std::string& message,
                     const std::vector<std::string>& chain, const QString& credential)
{
    const QString msg = _bounded(message, credential, MAX_MESSAGE_CHARS);
    QString trace = QStringLiteral("Traceback (outermost operation first):\n");
    // The outermost steps come first, so a chain of ten shows its first eight and then "...",
    // leaving out the two innermost.
    const std::size_t shown = std::min<std::size_t>(chain.size(), MAX_STEPS);
    for (std::size_t i = 0; i < shown; ++i)
        trace += QStringLiteral("  ") + _bounded(chain[i], credential, MAX_STEP_CHARS) + QLatin1Char('\n');
    if (shown < chain.size())
        trace += QStringLiteral("  ...\n");
    trace += _bounded(kind, credential, MAX_STEP_CHARS) + QStringLiteral(": ") + msg;
    const QString text = t("שגיאה") + QStringLiteral(":\n") + msg + QStringLiteral("\n\n") + trace;
    // The pieces are masked already; this pass covers a form that only appears where they are
    // joined.
    return mask_credential(text, credential);
}

} // namespace ostrel
