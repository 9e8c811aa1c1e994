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
//
// Pieces with markup, around an address that the caller puts between them:
//   join link:   t("אין לך קוד? <a href=\"") + url + t("\">להצטרפות למנוי (25 ₪ לחודש) לחץ כאן</a>")
//   credit line: t("נבנה על ידי <a href=\"") + url + t("\">צוות אוסטרל</a>") (credit_line()),
//                in the settings window followed by t(" · עוזר AI על המסך שלך")
QString t(const char* utf8_key);
QString t(const QString& key);

// The English table as data, for tests and the table check: whether a key
// has a row, how many rows there are, a row's value (empty without a row),
// and the Hebrew text of a prompt key (empty for any other key).
bool en_has_row(const QString& key);
int en_row_count();
QString en_value(const QString& key);
QString he_prompt(const QString& key);

// The credit label's rich text, shared by the settings and chat windows: the
// team's name linked to the project's page.
QString credit_line();

// Right to left in Hebrew, left to right otherwise.
Qt::LayoutDirection layout_direction();

// Program-wide texts resolved once, right after the language is set.
const QString& FIRST_PROMPT();
const QString& SEARCH_TRANSLATE_PROMPT();
const QString& LIVE_SYSTEM_PROMPT();
const QString& LIVE_FRAME_PROMPT();
const QString& KELVORA_PROVIDER_LABEL();

} // namespace ostrel
