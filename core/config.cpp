#include "core/config.h"

#include "core/file_write.h"
#include "core/json_depth.h"
#include "platform/credential_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A whole number out of a stored value, clamped to int's range before any
// conversion (a double beyond it makes the cast undefined).
std::optional<int> _whole_number(const json& value)
{
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    if (value.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t(hi)));
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), lo, hi));
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<int>(std::trunc(std::clamp(d, double(lo), double(hi))));
    }
    if (value.is_string()) {
        bool ok = false;
        const qlonglong n = _qstring(value).trimmed().toLongLong(&ok);
        if (ok)
            return static_cast<int>(std::clamp<qlonglong>(n, lo, hi));
    }
    return std::nullopt;
}

// The truth of a stored value, as a hand-edited file means it: false, 0,
// null and empty texts, lists and objects are false, everything else true.
bool _truth(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
        return value.get<double>() != 0.0;
    case json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

// "provider" and "lang" are compared with the values they may hold; one of
// another type must match none of them, not turn into the default.
bool _text_of_any_type(ConfigKey key)
{
    return std::strcmp(key.name, KEY_PROVIDER.name) == 0 || std::strcmp(key.name, KEY_LANG.name) == 0;
}

QString _json_text(const json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The one reading of "lang", for the record and for the start-up read alike.
QString _lang_of(const json* member)
{
    if (!member)
        return QStringLiteral("he");
    return member->is_string() ? _qstring(*member) : _json_text(*member);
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
    if (std::strcmp(key.name, KEY_LANG.name) == 0)
        return _lang_of(_member(values, key.name));
    if (const json* v = _member(values, key.name); v && v->is_string())
        return _qstring(*v);
    if (const json* v = _member(values, key.name); v && _text_of_any_type(key))
        return _json_text(*v);
    if (const json* d = _member(defaults, key.name); d && d->is_string())
        return _qstring(*d);
    return {};
}

bool AppConfig::flag(ConfigKey key) const
{
    if (const json* v = _member(values, key.name))
        return _truth(*v);
    const json* d = _member(defaults, key.name);
    return d && _truth(*d);
}

std::optional<int> AppConfig::stored_number(ConfigKey key) const
{
    const json* v = _member(values, key.name);
    return v ? _whole_number(*v) : std::nullopt;
}

int AppConfig::number(ConfigKey key) const
{
    if (auto n = stored_number(key))
        return *n;
    const json* d = _member(defaults, key.name);
    return d ? _whole_number(*d).value_or(0) : 0;
}

std::optional<int> AppConfig::media_retention() const
{
    const json* v = _member(values, KEY_MEDIA_KEEP_DAYS.name);
    if (!v)
        return MEDIA_KEEP_DAYS_DEFAULT;
    const std::optional<int> days = _whole_number(*v);
    if (!days)
        return std::nullopt;
    if (*days == 0)
        return MEDIA_KEEP_DAYS_DEFAULT;
    return std::clamp(*days, MEDIA_KEEP_DAYS_MIN, MEDIA_KEEP_DAYS_MAX);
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

// Only a regular file is read: opening a FIFO or a device put where the file
// belongs would wait for a writer for ever and the program would never start.
std::optional<QByteArray> _read_regular_file(const QString& path)
{
#if defined(Q_OS_UNIX)
    // Opened without waiting, then checked on the open file itself, so that
    // nothing swapped in between a check and the open can block.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
#else
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
#endif
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<json> _read_config_object(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> read = _read_regular_file(path);
    if (!read)
        return std::nullopt;
    const QByteArray& bytes = *read;
    // Nesting deeper than any configuration would overflow the stack when
    // the record is written or freed: such a file is malformed too.
    if (!json_depth_within(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return std::nullopt;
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
    return _lang_of(_member(*doc, KEY_LANG.name));
}

AppConfig load_config_file()
{
    AppConfig config;
    if (const auto doc = _read_config_object(CONFIG_PATH()))
        for (auto it = doc->begin(); it != doc->end(); ++it)
            config.values[it.key()] = it.value();
    return config;
}

CredentialRead read_credentials(CredentialStore& store)
{
    CredentialRead read;
    // Once the store has failed, the other entry is not tried: a store that
    // timed out would only make the start wait once more.
    for (const CredentialMember& c : CREDENTIALS) {
        const QString entry = QString::fromLatin1(c.entry);
        const CredentialStore::Result r =
            read.error.isEmpty() ? store.read(entry) : CredentialStore::Result{false, {}, read.error};
        if (!r.ok) {
            read.unread << entry;
            read.error = r.error.isEmpty() ? QStringLiteral("The credential store failed.") : r.error;
        } else {
            read.values << CredentialRead::Value{entry, r.value};
        }
    }
    return read;
}

void apply_credentials(AppConfig& config, const CredentialRead& read)
{
    // A stored value replaces a plain one left in the file by an older
    // version; an empty or missing entry leaves the file's value standing.
    for (const CredentialMember& c : CREDENTIALS)
        for (const CredentialRead::Value& v : read.values)
            if (v.entry == QLatin1String(c.entry) && !v.secret.isEmpty())
                config.set_text(c.key, v.secret);
    config.unread_credentials = read.unread;
    config.credential_error = read.error;
}

AppConfig load_config(CredentialStore& store)
{
    AppConfig config = load_config_file();
    apply_credentials(config, read_credentials(store));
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
    // On a full disk the old file stays whole and the system says why.
    result.error = replace_file(path, serialize_config(file_values));
    result.ok = result.error.isEmpty();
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
