#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace ostrel {

class CredentialStore;

inline constexpr const char* DEFAULT_HOTKEY = "ctrl+alt+a";
inline constexpr const char* DEFAULT_FILES_HOTKEY = "ctrl+alt+f";
inline constexpr const char* DEFAULT_LIVE_HOTKEY = "ctrl+alt+l";

inline constexpr int MEDIA_KEEP_DAYS_DEFAULT = 14;
inline constexpr int MEDIA_KEEP_DAYS_MIN = 1;
inline constexpr int MEDIA_KEEP_DAYS_MAX = 365;

inline constexpr const char* API_KEY_ENTRY = "Ostrel/api_key";
inline constexpr const char* KELVORA_CODE_ENTRY = "Ostrel/kelvora_code";

// The names of the thirteen members. The typed accessors take only these, so
// a misspelt member name does not compile.
struct ConfigKey
{
    const char* name;
};
inline constexpr ConfigKey KEY_PROVIDER{"provider"};
inline constexpr ConfigKey KEY_API_KEY{"api_key"};
inline constexpr ConfigKey KEY_KELVORA_CODE{"kelvora_code"};
inline constexpr ConfigKey KEY_LANG{"lang"};
inline constexpr ConfigKey KEY_HOTKEY{"hotkey"};
inline constexpr ConfigKey KEY_FILES_HOTKEY{"files_hotkey"};
inline constexpr ConfigKey KEY_SEARCH_ENABLED{"search_enabled"};
inline constexpr ConfigKey KEY_SEARCH_DIRS{"search_dirs"};
inline constexpr ConfigKey KEY_LOG_ENABLED{"log_enabled"};
inline constexpr ConfigKey KEY_LOG_PATH{"log_path"};
inline constexpr ConfigKey KEY_LOG_MEDIA{"log_media"};
inline constexpr ConfigKey KEY_MEDIA_KEEP_DAYS{"media_keep_days"};
inline constexpr ConfigKey KEY_LIVE_HOTKEY{"live_hotkey"};

// The configuration record: an ordered JSON object of the thirteen known
// members followed by any unknown ones, in the order they were read.
//
// The typed readers never fail, and every part of the program reads a member
// through them, so all agree on what a hand-edited value means. The stored
// value is kept as it is and survives a save. Values of the wrong type:
// - flag: the truth of the stored value (1 and "yes" are true; 0, "", [] and
//   null are false);
// - number: a whole number, a finite number cut to its whole part or a text
//   holding a whole number, clamped to int's range; anything else reads as
//   the default;
// - text: "provider" and "lang" read a value that is not a text as its JSON
//   form, which names no provider and no language (an unknown provider, a
//   language that is neither Hebrew nor English); the other texts read as
//   their default;
// - list: the texts of a list; anything but a list reads as the default.
class AppConfig final
{
public:
    // The thirteen defaults ("search_dirs" from default_search_dirs() now).
    AppConfig();

    QString text(ConfigKey key) const;
    bool flag(ConfigKey key) const;
    int number(ConfigKey key) const;
    // The stored value as a whole number as number() reads it; nothing when
    // the member holds no number (or is absent).
    std::optional<int> stored_number(ConfigKey key) const;
    QStringList list(ConfigKey key) const;

    void set_text(ConfigKey key, const QString& value);
    void set_flag(ConfigKey key, bool value);
    void set_number(ConfigKey key, int value);
    void set_list(ConfigKey key, const QStringList& value);

    QString provider() const { return text(KEY_PROVIDER); }
    QString api_key() const { return text(KEY_API_KEY); }
    QString kelvora_code() const { return text(KEY_KELVORA_CODE); }
    bool log_enabled() const { return flag(KEY_LOG_ENABLED); }
    QString log_path() const { return text(KEY_LOG_PATH); }
    bool log_media() const { return flag(KEY_LOG_MEDIA); }
    // The retention of the media archive in days, as the settings window
    // shows it and the clean-up applies it: 0 or absent means 14, other
    // values are clamped to 1..365. Nothing when the stored value is no
    // number at all: the clean-up then deletes nothing, the form shows 14.
    std::optional<int> media_retention() const;
    int media_keep_days() const { return media_retention().value_or(MEDIA_KEEP_DAYS_DEFAULT); }
    bool search_enabled() const { return flag(KEY_SEARCH_ENABLED); }
    QStringList search_dirs() const { return list(KEY_SEARCH_DIRS); }

    // The whole record, members in order; unknown members included.
    nlohmann::ordered_json values;

    // The thirteen defaults as built; the typed readers fall back to them.
    nlohmann::ordered_json defaults;

    // Set by load_config when the credential store could not be read (why,
    // never the secret), with the entries it could not read. An empty
    // credential of such an entry means "unknown", not "cleared": a save
    // leaves that entry in the store alone.
    QString credential_error;
    QStringList unread_credentials;
};

// Where the configuration lives. APPDATA (when set and not empty) gives
// APPDATA/ostrel on every OS; otherwise the program's folder on Windows and
// the XDG configuration folder's "ostrel" elsewhere. Created when missing.
QString _config_dir();

// Fixed at start by init_config_paths(); empty before.
const QString& CONFIG_PATH();
const QString& INDEX_PATH();

// Start-up, before the application object: settles the folder and the two
// paths, copies an older file from the program's folder when the current one
// is missing (modification time kept; failures ignored). Idempotent.
void init_config_paths();

// Settles the paths again from the environment, with program_dir standing for
// the program's own folder, and copies an older file as at start. For tests,
// which need several settings in one process; the program itself calls only
// init_config_paths().
void _resettle_config_paths(const QString& program_dir);

// The folder of the running executable, found without the application object.
QString _program_dir();

// The folder rule itself, free of the environment: APPDATA when not empty;
// else the program's folder on Windows; else XDG_CONFIG_HOME (when absolute)
// or HOME/.config, joined with "ostrel".
QString _choose_config_dir(const QString& appdata, const QString& xdg_config_home, const QString& home,
                           const QString& program_dir, bool windows);

// The language stored in CONFIG_PATH, "he" when it cannot be read.
QString _detect_lang();

// The user's Documents folder as the system names it (Windows: the known
// folder, which follows a moved or redirected Documents; elsewhere the XDG
// user folder, HOME/Documents by default), in the system's separators.
QString documents_dir();

// Documents, Desktop and Downloads where they exist, else the home folder;
// in the system's separators.
QStringList default_search_dirs();

AppConfig load_config(CredentialStore& store);

// load_config in two halves, so that the credential store (a round trip to
// another process, or a prompt to unlock it) can be read on a thread of its
// own while the program starts: the file alone, then the store's answer laid
// over the record. load_config(store) is the two in a row.
AppConfig load_config_file();

// What the store answered for the two entries. Touches no record, so it may
// run on any thread; the store is asked nothing once it has failed.
struct CredentialRead
{
    struct Value
    {
        QString entry;
        QString secret; // empty: the store holds nothing for the entry
    };
    QList<Value> values;
    QStringList unread; // entries the store could not be asked about
    QString error;      // why (never the secret); empty when the store answered
};
CredentialRead read_credentials(CredentialStore& store);

// A non-empty stored value replaces the record's; sets credential_error and
// unread_credentials from the read.
void apply_credentials(AppConfig& config, const CredentialRead& read);

// error and credential_error carry the system's or the store's own reason
// (with the file's path), for the caller to show after its own wording.
struct SaveResult
{
    bool ok = false;          // the file was written
    QString error;            // why the file could not be written
    QString credential_error; // the credential store failed: the secret is kept for this run only
};

SaveResult save_config(const AppConfig& config, CredentialStore& store);

// The same for the run's own record: an entry that the store has now taken
// is no longer one it could not read at start.
SaveResult save_config(AppConfig& config, CredentialStore& store);

// The credential of the saved provider: "kelvora_code" for "kelvora", else "api_key".
QString active_key(const AppConfig& config);

// The file form: two-space indent, non-ASCII as is, no newline at the end.
QByteArray serialize_config(const nlohmann::ordered_json& values);

} // namespace ostrel
