// Placeholder until the EN table lands: every key gives itself.
#include "app/i18n.h"

namespace ostrel {

namespace {
// Hebrew holds until set_language is called.
QString g_lang = QStringLiteral("he");
}

const QString& LANG() { return g_lang; }
void set_language(const QString& lang) { g_lang = lang; }
QString t(const char* utf8_key) { return QString::fromUtf8(utf8_key); }
QString t(const QString& key) { return key; }
bool en_has_row(const QString&) { return false; }
int en_row_count() { return 0; }
Qt::LayoutDirection layout_direction()
{
    // The comparison is exact: HE or an empty language gives left to right.
    return g_lang == QLatin1String("he") ? Qt::RightToLeft : Qt::LeftToRight;
}
// Defines one accessor per use. #name turns the argument into text, so FIRST_PROMPT() returns
// "FIRST_PROMPT". The static is built on the first call and lives until the program ends, which
// keeps the returned reference valid.
#define OSTREL_PLACEHOLDER(name)                                                                  \
    const QString& name()                                                                          \
    {                                                                                              \
        static const QString s = QStringLiteral(#name);                                            \
        return s;                                                                                  \
    }
OSTREL_PLACEHOLDER(FIRST_PROMPT)
OSTREL_PLACEHOLDER(SEARCH_TRANSLATE_PROMPT)
OSTREL_PLACEHOLDER(LIVE_SYSTEM_PROMPT)
OSTREL_PLACEHOLDER(LIVE_FRAME_PROMPT)
OSTREL_PLACEHOLDER(KELVORA_PROVIDER_LABEL)

} // namespace ostrel
