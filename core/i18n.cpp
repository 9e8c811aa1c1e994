#include "core/i18n.h"

#include <QFile>
#include <QHash>

#include <nlohmann/json.hpp>

// Q_INIT_RESOURCE must be used outside any namespace; calling it also keeps
// the linker from dropping the resource's object file out of the static
// library.
static void ostrel_init_i18n_resource()
{
    Q_INIT_RESOURCE(i18n);
}

namespace ostrel {

namespace {

using Table = QHash<QString, QString>;

Table _read_table(const QString& resource)
{
    Table table;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QByteArray bytes = file.readAll();
    const auto doc =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!doc.is_object())
        return table;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.value().is_string())
            table.insert(QString::fromStdString(it.key()),
                         QString::fromStdString(it.value().get<std::string>()));
    return table;
}

struct Tables
{
    Table en;
    Table he_prompts;
};

// Built on first use; a function-local static so that worker threads calling
// t() concurrently see one fully built, thereafter read-only table. Never
// destroyed: nothing that translates a text may find it gone at exit.
const Tables& _tables()
{
    static const Tables* const tables = [] {
        ostrel_init_i18n_resource();
        return new Tables{_read_table(QStringLiteral(":/ostrel/i18n/en.json")),
                          _read_table(QStringLiteral(":/ostrel/i18n/he_prompts.json"))};
    }();
    return *tables;
}

bool _is_prompt_key(const QString& key)
{
    return key.size() > 4 && key.startsWith(QLatin1String("__")) && key.endsWith(QLatin1String("__"));
}

QString _lookup(const QString& lang, const QString& key)
{
    const Tables& tables = _tables();
    if (lang == QLatin1String("en"))
        return tables.en.value(key, key);
    if (_is_prompt_key(key))
        return tables.he_prompts.value(key, key);
    return key;
}

// Everything resolved once per run lives here. It starts out in Hebrew, the
// default language, so that nothing reads an empty prompt when a caller (a
// test, say) never settles the language.
struct Resolved
{
    QString lang;
    QString first_prompt;
    QString search_translate_prompt;
    QString live_system_prompt;
    QString live_frame_prompt;
    QString kelvora_provider_label;

    explicit Resolved(const QString& lang_)
        : lang(lang_), first_prompt(_lookup(lang_, QStringLiteral("__FIRST_PROMPT__"))),
          search_translate_prompt(_lookup(lang_, QStringLiteral("__SEARCH_TRANSLATE_PROMPT__"))),
          live_system_prompt(_lookup(lang_, QStringLiteral("__LIVE_SYSTEM_PROMPT__"))),
          live_frame_prompt(_lookup(lang_, QStringLiteral("__LIVE_FRAME_PROMPT__"))),
          kelvora_provider_label(_lookup(lang_, QStringLiteral("קלבורה (מנוי - בלי מפתח API)")))
    {}
};

Resolved& _resolved()
{
    // Never destroyed, like the tables.
    static Resolved* const resolved = new Resolved(QStringLiteral("he"));
    return *resolved;
}

} // namespace

const QString& LANG()
{
    return _resolved().lang;
}

void set_language(const QString& lang)
{
    _resolved() = Resolved(lang);
}

QString t(const char* utf8_key)
{
    return _lookup(LANG(), QString::fromUtf8(utf8_key));
}

QString t(const QString& key)
{
    return _lookup(LANG(), key);
}

bool en_has_row(const QString& key)
{
    return _tables().en.contains(key);
}

int en_row_count()
{
    return _tables().en.size();
}

QString en_value(const QString& key)
{
    return _tables().en.value(key);
}

QString he_prompt(const QString& key)
{
    return _tables().he_prompts.value(key);
}

QString credit_line()
{
    return t("נבנה על ידי <a href=\"") + QStringLiteral("https://github.com/ostrel-app/ostrel") +
           t("\">צוות אוסטרל</a>");
}

Qt::LayoutDirection layout_direction()
{
    return LANG() == QLatin1String("he") ? Qt::RightToLeft : Qt::LeftToRight;
}

const QString& FIRST_PROMPT()
{
    return _resolved().first_prompt;
}
const QString& SEARCH_TRANSLATE_PROMPT()
{
    return _resolved().search_translate_prompt;
}
const QString& LIVE_SYSTEM_PROMPT()
{
    return _resolved().live_system_prompt;
}
const QString& LIVE_FRAME_PROMPT()
{
    return _resolved().live_frame_prompt;
}
const QString& KELVORA_PROVIDER_LABEL()
{
    return _resolved().kelvora_provider_label;
}

} // namespace ostrel
