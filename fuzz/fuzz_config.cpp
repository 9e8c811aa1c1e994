// Configuration bytes -> load -> save -> load: every member but the
// credentials comes back with its value and in its place, no credential
// reaches the file, and saving what was loaded again changes nothing.

#include "fuzz/fuzz_support.h"

#include "core/config.h"
#include "platform/credential_store.h"

#include <vector>

using namespace ostrel;

namespace {

// Holds a quote and a Hebrew letter, so the round trip also covers characters that JSON must
// escape or may write in another form.
const QString CANARY = QStringLiteral("fz-Canary/+\"x\u05d0");

// Pairs in a vector compare by position as well as by value, so a member that moved counts as a
// difference.
std::vector<std::pair<std::string, nlohmann::ordered_json>> _members(const nlohmann::ordered_json& values)
{
    std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key() != KEY_API_KEY.name && it.key() != KEY_KELVORA_CODE.name)
            out.emplace_back(it.key(), it.value());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The variables are redirected into the scratch folder before the paths are resettled, so a
    // lookup through them does not land in the user's own folders.
    const QDir root(fuzz::scratch_dir());
    root.mkpath(QStringLiteral("appdata"));
    root.mkpath(QStringLiteral("home"));
    root.mkpath(QStringLiteral("program"));
    qputenv("APPDATA", root.filePath(QStringLiteral("appdata")).toUtf8());
    qputenv("HOME", root.filePath(QStringLiteral("home")).toUtf8());
    qputenv("USERPROFILE", root.filePath(QStringLiteral("home")).toUtf8());
    _resettle_config_paths(root.filePath(QStringLiteral("program")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        // The block closes the file, and so flushes it, before load_config reads it.
        QFile file(CONFIG_PATH());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("cannot write the configuration file");
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Fresh for each input but shared by both loads: once the file is shown to lack the key, the
    // second load can only get it from here.
    MemoryCredentialStore store;
    AppConfig first = load_config(store);
    first.set_text(KEY_API_KEY, CANARY);
    first.set_text(KEY_KELVORA_CODE, CANARY + QStringLiteral("2"));
    const SaveResult saved = save_config(first, store);
    FUZZ_CHECK_DETAIL(saved.ok, saved.error);

    QFile file(CONFIG_PATH());
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    // The first nine characters, "fz-Canary", need no escaping in JSON, and both credentials begin
    // with them, so one search covers both.
    const QByteArray canary = CANARY.left(9).toUtf8();
    FUZZ_CHECK_DETAIL(!written.contains(canary), QString::fromUtf8(written));

    AppConfig second = load_config(store);
    FUZZ_CHECK(second.api_key() == CANARY);
    FUZZ_CHECK_DETAIL(_members(first.values) == _members(second.values), QString::fromUtf8(written));

    FUZZ_CHECK(save_config(second, store).ok);
    // Works because the file was closed after the first read; reading starts again at the first
    // byte.
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    FUZZ_CHECK(file.readAll() == written);
    return 0;
}
