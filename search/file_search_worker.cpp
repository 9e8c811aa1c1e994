/*
 * Runs a file search from a free-text question on its own thread. The model's answer is parsed
 * into keywords and extensions, the question's own words fill in when no keywords come out, and
 * the name query runs on the result. Failures along the way become text in the note, which is
 * emitted together with the rows at the end of the run.
 */
#include "search/file_search_worker.h"

#include "ai/ask_ai.h"
#include "core/background_work.h"
#include "core/i18n.h"
#include "core/json_depth.h"
#include "files/collector.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <utility>

namespace ostrel {

namespace {

using json = nlohmann::json;

bool _has_non_space(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

// A string gives its bare content, anything else its JSON text, so the number 7 becomes "7".
// Invalid UTF-8 is replaced in the dump, which would otherwise throw.
QString _element_text(const json& element)
{
    if (element.is_string())
        return QString::fromStdString(element.get<std::string>());
    return QString::fromStdString(element.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The non-blank elements of data[key]; nothing when the value is present and
// not an array.
std::optional<QStringList> _list_member(const json& data, const char* key)
{
    QStringList items;
    const auto it = data.find(key);
    if (it == data.end())
        return items;
    if (!it->is_array())
        return std::nullopt;
    for (const json& element : *it) {
        QString text = _element_text(element);
        if (_has_non_space(text))
            items.append(std::move(text));
    }
    return items;
}

} // namespace

SearchTerms _parse_search_terms(const QString& answer)
{
    SearchTerms terms;
    QString text = answer;
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    text = text.trimmed();
    // Cutting from the first to the last brace drops any prose the model put around the object.
    const int first = int(text.indexOf(QLatin1Char('{')));
    const int last = int(text.lastIndexOf(QLatin1Char('}')));
    if (first < 0 || last < first)
        return terms;
    const QByteArray object = text.mid(first, last - first + 1).toUtf8();
    // An answer nested deeper than any list of words is no answer to use.
    if (!json_depth_within(object.constData(), static_cast<std::size_t>(object.size())))
        return terms;
    // With exceptions turned off, malformed text yields a discarded value, which fails the object
    // test below.
    const json data = json::parse(object.constData(), object.constData() + object.size(), nullptr, false);
    if (!data.is_object())
        return terms;
    const std::optional<QStringList> keywords = _list_member(data, "keywords");
    const std::optional<QStringList> extensions = _list_member(data, "extensions");
    terms.keywords = keywords.value_or(QStringList());
    terms.extensions = extensions.value_or(QStringList());
    // One bad list does not discard the other: with "extensions" given as a plain string, the
    // keywords are still returned and used, but the answer counts as not understood.
    terms.understood = keywords && extensions;
    return terms;
}

QStringList _question_words(const QString& question)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (const QString& word : question.split(blanks, Qt::SkipEmptyParts)) {
        // Counted in code points, so a single character stored as a surrogate pair is dropped too,
        // although its QString length is 2.
        if (code_point_count(word) > 1)
            words.append(word);
    }
    return words;
}

FileSearchWorker::FileSearchWorker(QString provider_, QString api_key_, QString query_)
    : QThread(nullptr), provider(std::move(provider_)), api_key(std::move(api_key_)), query(std::move(query_))
{
    // The signal crosses from the worker thread to its receivers, and a queued delivery can only
    // copy registered types.
    qRegisterMetaType<FoundFiles>();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    track_worker_thread(this);
}

void FileSearchWorker::run()
{
    NameRows rows;
    QString note;
    // Nothing escapes run(): every path ends in exactly one results.
    try {
        SearchTerms terms;
        try {
            const Conversation ask = {
                HistoryMessage{QStringLiteral("user"), SEARCH_TRANSLATE_PROMPT() + query, std::nullopt}};
            terms = _parse_search_terms(ask_ai(provider, api_key, ask));
        } catch (const std::exception&) {
            terms = {};
        }
        // The AI step cannot stop the search: the question's own words serve.
        if (!terms.understood)
            note = t("(חיפוש מילולי פשוט - ה-AI לא זמין) ");
        // Also reached when the answer was understood but held no keywords; then no note is added.
        if (terms.keywords.isEmpty())
            terms.keywords = _question_words(query);

        NameQueryResult found = _run_name_query(terms.keywords, terms.extensions, true);
        // The first query asks for all words, the second accepts partial matches. With a single
        // keyword the two would not differ, so it is not repeated.
        if (found.ok && found.rows.isEmpty() && terms.keywords.size() > 1) {
            found = _run_name_query(terms.keywords, terms.extensions, false);
            note += t("(לא נמצאה התאמה לכל המילים - מציג התאמות חלקיות) ");
        }
        if (found.ok)
            rows = std::move(found.rows);
        else
            note = t("שגיאה בחיפוש: ") + found.error;
    } catch (const std::exception& e) {
        rows.clear();
        note = t("שגיאה בחיפוש: ") + QString::fromLocal8Bit(e.what());
    }
    Q_EMIT results(rows, note);
}

} // namespace ostrel
