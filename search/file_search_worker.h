#pragma once

#include "search/name_query.h"

#include <QString>
#include <QStringList>
#include <QThread>

namespace ostrel {

// What the model's answer gave: keywords and extensions, and whether the
// answer could be read as the asked-for object.
struct SearchTerms
{
    QStringList keywords;
    QStringList extensions;
    bool understood = false;
};

// Fences removed, the text from the first "{" through the last "}" read as
// a JSON object; its "keywords" and "extensions" arrays (absent: empty),
// each element as text, those with a non-blank character kept untrimmed.
// A value present but not an array is an empty list and leaves the answer
// not understood.
SearchTerms _parse_search_terms(const QString& answer);

// The question's words (split at runs of white space) longer than one
// character.
QStringList _question_words(const QString& question);

// Turns a free-text question into keywords through the AI provider (the
// question's own words when that fails) and runs the name query. Emits
// results exactly once per run; touches no widget. Frees itself once
// finished.
class FileSearchWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(FileSearchWorker)

public:
    FileSearchWorker(QString provider, QString api_key, QString query);

    const QString provider;
    const QString api_key;
    const QString query;

Q_SIGNALS:
    // The matches, and the note shown in front of the status text: empty,
    // one or two notes that each end with a blank, or the search-error text.
    void results(const ostrel::FoundFiles& rows, const QString& note);

protected:
    void run() override;
};

} // namespace ostrel
