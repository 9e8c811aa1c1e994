#include "core/config.h"

#include "platform/credential_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

namespace ostrel {

using json = nlohmann::ordered_json;

namespace {

struct CredentialMember
{
    ConfigKey key;
    const char* entry;
};

constexpr CredentialMember CREDENTIALS[] = {{KEY_API_KEY, API_KEY_ENTRY},
                                            {KEY_KELVORA_CODE, KELVORA_CODE_ENTRY}};

const json* _member(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string _utf8(const QString& s)
{
    return s.toStdString();
}

QString _qstring(const json& value)
{
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<int> _as_int(const json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        const auto n = value->get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return static_cast<int>(n);
    } else if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(n);
    }
    return std::nullopt;
}

json _string_array(const QStringList& items)
{
    json array = json::array();
    for (const QString& item : items)
        array.push_back(_utf8(item));
    return array;
}

} // namespace

AppConfig::AppConfig()
{
    values = json::object();
    values[KEY_PROVIDER.name] = "gemini";
    values[KEY_API_KEY.name] = "";
    values[KEY_KELVORA_CODE.name] = "";
    values[KEY_LANG.name] = "he";
    values[KEY_HOTKEY.name] = DEFAULT_HOTKEY;
    values[KEY_FILES_HOTKEY.name] = DEFAULT_FILES_HOTKEY;
    values[KEY_SEARCH_ENABLED.name] = false;
    values[KEY_SEARCH_DIRS.name] = _string_array(default_search_dirs());
    values[KEY_LOG_ENABLED.name] = false;
    values[KEY_LOG_PATH.name] = "";
    values[KEY_LOG_MEDIA.name] = false;
    values[KEY_MEDIA_KEEP_DAYS.name] = 14;
    values[KEY_LIVE_HOTKEY.name] = DEFAULT_LIVE_HOTKEY;
    defaults = values;
}

QString AppConfig::text(ConfigKey key) const
{
    if (const json* v = _member(values, key.name); v && v->is_string())
        return _qstring(*v);
    if (const json* d = _member(defaults, key.name); d && d->is_string())
        return _qstring(*d);
    return {};
}

bool AppConfig::flag(ConfigKey key) const
{
    if (const json* v = _member(values, key.name); v && v->is_boolean())
        return v->get<bool>();
    if (const json* d = _member(defaults, key.name); d && d->is_boolean())
        return d->get<bool>();
    return false;
}

int AppConfig::number(ConfigKey key) const
{
    if (auto n = _as_int(_member(values, key.name)))
        return *n;
    return _as_int(_member(defaults, key.name)).value_or(0);
}

QStringList AppConfig::list(ConfigKey key) const
{
    const json* v = _member(values, key.name);
    if (!v || !v->is_array())
        v = _member(defaults, key.name);
    QStringList out;
    if (v && v->is_array())
        for (const json& item : *v)
            if (item.is_string()) // a stray number or object in a hand-edited list is passed over
                out << _qstring(item);
    return out;
}

void AppConfig::set_text(ConfigKey key, const QString& value)
{
    values[key.name] = _utf8(value);
}
void AppConfig::set_flag(ConfigKey key, bool value)
{
    values[key.name] = value;
}
void AppConfig::set_number(ConfigKey key, int value)
{
    values[key.name] = value;
}
void AppConfig::set_list(ConfigKey key, const QStringList& value)
{
    values[key.name] = _string_array(value);
}

namespace {

std::optional<json> _read_config_object(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The parser rejects invalid UTF-8 inside strings, so a file in another
    // encoding counts as malformed, as does anything but one object.
    json doc = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

} // namespace

QString _detect_lang()
{
    const auto doc = _read_config_object(CONFIG_PATH());
    if (!doc)
        return QStringLiteral("he");
    const json* lang = _member(*doc, "lang");
    // A "lang" that is not a text reads as the default, like every member.
    return lang && lang->is_string() ? _qstring(*lang) : QStringLiteral("he");
}

AppConfig load_config(CredentialStore& store)
{
    AppConfig config;
    if (const auto doc = _read_config_object(CONFIG_PATH()))
        for (auto it = doc->begin(); it != doc->end(); ++it)
            config.values[it.key()] = it.value();

    // Once the store has failed, the other entry is not tried: a store that
    // timed out would only make the start wait once more.
    for (const CredentialMember& c : CREDENTIALS) {
        const QString entry = QString::fromLatin1(c.entry);
        const CredentialStore::Result r = config.credential_error.isEmpty()
                                              ? store.read(entry)
                                              : CredentialStore::Result{false, {}, config.credential_error};
        if (!r.ok) {
            config.unread_credentials << entry;
            config.credential_error =
                r.error.isEmpty() ? QStringLiteral("The credential store failed.") : r.error;
        } else if (!r.value.isEmpty()) {
            config.set_text(c.key, r.value);
        }
    }
    return config;
}

QByteArray serialize_config(const json& values)
{
    // Two-space indent with "key": value members, non-ASCII as is; a string
    // that is not valid UTF-8 cannot come from a parsed file, but a replaced
    // character is better than an exception in the middle of a save.
    return QByteArray::fromStdString(values.dump(2, ' ', false, json::error_handler_t::replace));
}

namespace {

SaveResult _save(const AppConfig& config, CredentialStore& store, QStringList* answered_entries)
{
    SaveResult result;
    for (const CredentialMember& c : CREDENTIALS) {
        const QString entry = QString::fromLatin1(c.entry);
        const QString secret = config.text(c.key);
        if (secret.isEmpty() && config.unread_credentials.contains(entry))
            continue; // never seen, so never cleared by the user
        if (!result.credential_error.isEmpty())
            break; // as in load_config: a failed store is not asked twice
        const CredentialStore::Result r = secret.isEmpty() ? store.remove(entry) : store.write(entry, secret);
        if (!r.ok)
            result.credential_error =
                r.error.isEmpty() ? QStringLiteral("The credential store failed.") : r.error;
        else if (answered_entries)
            *answered_entries << entry;
    }

    json file_values = config.values.is_object() ? config.values : json::object();
    for (const CredentialMember& c : CREDENTIALS)
        file_values.erase(c.key.name);

    const QString path = CONFIG_PATH();
    if (path.isEmpty()) {
        result.error = QStringLiteral("The configuration folder has not been settled.");
        return result;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
        return result;
    }
    const QByteArray bytes = serialize_config(file_values);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        result.error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

SaveResult save_config(const AppConfig& config, CredentialStore& store)
{
    return _save(config, store, nullptr);
}

SaveResult save_config(AppConfig& config, CredentialStore& store)
{
    QStringList answered;
    SaveResult result = _save(config, store, &answered);
    // An entry the store has now taken holds what the user saw: from here on
    // an empty field means the user cleared it.
    for (const QString& entry : answered)
        config.unread_credentials.removeAll(entry);
    if (config.unread_credentials.isEmpty())
        config.credential_error.clear();
    return result;
}

QString active_key(const AppConfig& config)
{
    return config.provider() == QLatin1String("kelvora") ? config.kelvora_code() : config.api_key();
}

} // namespace ostrel
