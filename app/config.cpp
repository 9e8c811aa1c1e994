// Placeholder: defaults and accessors only, no file.
#include "app/config.h"

#include "platform/credential_store.h"

#include <QDir>

namespace ostrel {

using json = nlohmann::ordered_json;

namespace {
std::string key_str(const char* k) { return std::string(k); }
QString g_config_path, g_index_path;
} // namespace

AppConfig::AppConfig()
{
    // ordered_json keeps insertion order, so serialize_config writes the keys in the order they
    // are set here.
    values = json::object();
    values["provider"] = "gemini";
    values["api_key"] = "";
    values["kelvora_code"] = "";
    values["lang"] = "he";
    values["hotkey"] = DEFAULT_HOTKEY;
    values["files_hotkey"] = DEFAULT_FILES_HOTKEY;
    values["search_enabled"] = false;
    values["search_dirs"] = json::array();
    for (const QString& d : default_search_dirs())
        values["search_dirs"].push_back(d.toStdString());
    values["log_enabled"] = false;
    values["log_path"] = "";
    values["log_media"] = false;
    values["media_keep_days"] = 14;
    values["live_hotkey"] = DEFAULT_LIVE_HOTKEY;
}

// A missing key or a value of another type gives an empty string, so a caller cannot tell either
// from a stored empty one.
QString AppConfig::text(const char* key) const
{
    auto it = values.find(key_str(key));
    if (it != values.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return {};
}
// Only a JSON true counts: 1 or "true" reads as false.
bool AppConfig::flag(const char* key) const
{
    auto it = values.find(key_str(key));
    return it != values.end() && it->is_boolean() && it->get<bool>();
}
int AppConfig::number(const char* key) const
{
    auto it = values.find(key_str(key));
    // 14 is the answer for whichever key is absent or not an integer; even 3.0 is a float to the
    // library and gives 14.
    return (it != values.end() && it->is_number_integer()) ? it->get<int>() : 14;
}
QStringList AppConfig::list(const char* key) const
{
    // Entries that are not strings are dropped and the rest keep their order: ["a", 5, "b"] gives
    // a, b.
    QStringList out;
    auto it = values.find(key_str(key));
    if (it != values.end() && it->is_array())
        for (const auto& v : *it)
            if (v.is_string())
                out << QString::fromStdString(v.get<std::string>());
    return out;
}
void AppConfig::set_text(const char* key, const QString& v) { values[key_str(key)] = v.toStdString(); }
void AppConfig::set_flag(const char* key, bool v) { values[key_str(key)] = v; }
void AppConfig::set_number(const char* key, int v) { values[key_str(key)] = v; }
void AppConfig::set_list(const char* key, const QStringList& v)
{
    // Built aside and assigned whole, so the old entries go; an empty list is stored as [].
    json a = json::array();
    for (const QString& s : v)
        a.push_back(s.toStdString());
    values[key_str(key)] = a;
}

QString _config_dir() { return QDir::tempPath(); }
const QString& CONFIG_PATH() { return g_config_path; }
const QString& INDEX_PATH() { return g_index_path; }
void init_config_paths() {}
QString _detect_lang() { return QStringLiteral("he"); }
QStringList default_search_dirs() { return {QDir::homePath()}; }
AppConfig load_config(CredentialStore&) { return AppConfig(); }
SaveResult save_config(const AppConfig&, CredentialStore&) { return {false, QStringLiteral("not yet"), {}}; }
QString active_key(const AppConfig& c)
{
    // The provider chooses the field: the exact text kelvora takes the code, any other value the
    // API key.
    return c.provider() == QLatin1String("kelvora") ? c.kelvora_code() : c.api_key();
}
// Indents by two spaces. dump throws on text that is not UTF-8; toStdString in the setters
// supplies UTF-8.
QByteArray serialize_config(const json& v) { return QByteArray::fromStdString(v.dump(2)); }

} // namespace ostrel
