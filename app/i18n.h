#pragma once

#include <QString>
#include <Qt>

namespace ostrel {

// The interface language ("he" or "en", or whatever a hand-edited file held),
// set once at start by set_language() before any text is resolved.
const QString& LANG();
void set_language(const QString& lang);

// Translation lookup. The key is the Hebrew text as the program writes it (or
// a prompt's symbolic key such as "__FIRST_PROMPT__"). In English the EN table
// gives the value, a key without a row gives itself; in any other language a
// display text gives itself and a prompt key its Hebrew prompt.
// Only fixed keys written in the program go through t, never outside texts.
QString t(const char* utf8_key);
QString t(const QString& key);

// The English value of a row, or nothing; for tests and the table check.
bool en_has_row(const QString& key);
int en_row_count();

// Right to left in Hebrew, left to right otherwise.
Qt::LayoutDirection layout_direction();

// Program-wide texts resolved once, right after the language is set.
const QString& FIRST_PROMPT();
const QString& SEARCH_TRANSLATE_PROMPT();
const QString& LIVE_SYSTEM_PROMPT();
const QString& LIVE_FRAME_PROMPT();
const QString& KELVORA_PROVIDER_LABEL();

} // namespace ostrel
