// The configuration record: defaults, the file form, loading and saving with
// the credential store, and hand-edited files with the wrong types.
#include "core/config.h"
#include "tests/support/config_fixture.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/small_tmpfs.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

using namespace ostrel;
using ostrel::test::ConfigSandbox;
using ostrel::test::FakeCredentialStore;

namespace {

QByteArray utf8(const char* s)
{
    return QByteArray(s);
}

// Compared as text, so that a failure shows both records.
QString dump(const nlohmann::ordered_json& j)
{
    // dump() without an indent gives one compact line, and ordered_json keeps the order of
    // insertion, so two records with equal values in a different member order also compare as
    // different.
    return QString::fromStdString(j.dump());
}

QStringList names(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace

// Most tests here follow one path: a ConfigSandbox is made and settled, a file is written at
// CONFIG_PATH(), load_config() reads it together with a FakeCredentialStore, and the record, the
// saved file and the store are then compared. The fake store keeps its entries in secrets, records
// its calls in log and fails while fail_with is set, which lets a test follow a secret from one
// load or save to the next.
class TestConfig final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row, so the two names must stay in step. A QFETCH must also name a column with exactly the
    // type it was added with.
    void defaults_without_file_data();
    void defaults_without_file();
    void default_file_form();
    void only_provider();
    void malformed_file_data();
    void malformed_file();
    void nesting_depth_data();
    void nesting_depth();
    void round_trip_is_byte_exact();
    void known_members_first_unknown_after();
    void wrong_types_read_as_defaults();
    void typed_readers_data();
    void typed_readers();
    void absent_members_read_their_defaults();
    void fifo_at_the_configuration_path_is_not_waited_for();
    void plain_key_from_older_file_moves_to_store();
    void store_value_wins_over_file();
    void clearing_removes_entry();
    void unreachable_store_keeps_secret_out_of_file();
    void unreadable_store_is_not_cleared();
    void unwritable_folder_reports_failure();
    void full_disk_keeps_old_file_data();
    void full_disk_keeps_old_file();
    void interrupted_save_leftovers_go_at_start();
    void active_key_follows_provider_data();
    void active_key_follows_provider();
};

// Subfolders are created in one order and expected in another: the search folders come as
// Documents, Desktop, Downloads whatever the order of creation. An entry ending in ":file" makes a
// plain file of that name, which must not count as a folder.
void TestConfig::defaults_without_file_data()
{
    QTest::addColumn<QStringList>("subfolders");
    QTest::addColumn<QStringList>("expected"); // relative to home; "." is home itself
    QTest::newRow("all three") << names({"Downloads", "Desktop", "Documents"})
                               << names({"Documents", "Desktop", "Downloads"});
    QTest::newRow("only downloads") << names({"Downloads"}) << names({"Downloads"});
    QTest::newRow("none") << QStringList() << names({"."});
    QTest::newRow("a file named Desktop") << names({"Documents", "Desktop:file"}) << names({"Documents"});
}

void TestConfig::defaults_without_file()
{
    QFETCH(QStringList, subfolders);
    QFETCH(QStringList, expected);
    ConfigSandbox box;
    box.settle();
    for (const QString& s : subfolders) {
        // section() keeps what stands before the colon, so "Desktop:file" writes a file called
        // Desktop.
        if (s.endsWith(QLatin1String(":file")))
            ConfigSandbox::write(QDir(box.home()).filePath(s.section(QLatin1Char(':'), 0, 0)), "x");
        else
            QDir(box.home()).mkpath(s);
    }
    QStringList want;
    for (const QString& e : expected) {
#ifdef Q_OS_WIN
        // The home folder itself is the profile of the user's account there,
        // which a test cannot move.
        if (e == QLatin1String(".")) {
            want << QDir::toNativeSeparators(QDir::homePath());
            continue;
        }
#endif
        // For "." filePath() gives the home path followed by "/.", and cleanPath() cuts that back
        // to home itself, the fallback when none of the three folders exists.
        want << QDir::toNativeSeparators(QDir::cleanPath(QDir(box.home()).filePath(e)));
    }

    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QCOMPARE(cfg.search_dirs(), want);
    // The record holds 13 members: the 11 that default_file_form() finds in the file, and the two
    // secrets, which live in the record but are saved to the credential store.
    QCOMPARE(cfg.values.size(), size_t(13));
    QCOMPARE(cfg.provider(), QStringLiteral("gemini"));
    QCOMPARE(cfg.text(KEY_LANG), QStringLiteral("he"));
    QCOMPARE(cfg.text(KEY_HOTKEY), QStringLiteral("ctrl+alt+a"));
    QCOMPARE(cfg.text(KEY_FILES_HOTKEY), QStringLiteral("ctrl+alt+f"));
    QCOMPARE(cfg.text(KEY_LIVE_HOTKEY), QStringLiteral("ctrl+alt+l"));
    QCOMPARE(cfg.media_keep_days(), 14);
    QVERIFY(!cfg.search_enabled() && !cfg.log_enabled() && !cfg.log_media());
    QVERIFY(cfg.log_path().isEmpty() && cfg.api_key().isEmpty() && cfg.kelvora_code().isEmpty());
    QCOMPARE(_detect_lang(), QStringLiteral("he"));
}

// Pins the exact bytes of a saved default record: two spaces of indent, Hebrew written as UTF-8
// and not as escapes, and no line break after the last brace. The API key is set before saving and
// must be missing from the text. A change in the order or form of the members breaks this test
// first.
void TestConfig::default_file_form()
{
    ConfigSandbox box;
    box.settle();
    AppConfig cfg;
    cfg.set_list(KEY_SEARCH_DIRS, {QStringLiteral("/home/u/מסמכים"), QStringLiteral("/home/u/Desktop")});
    cfg.set_text(KEY_API_KEY, QStringLiteral("secret-key"));
    FakeCredentialStore store;
    QVERIFY(save_config(cfg, store).ok);
    const QByteArray expected = utf8("{\n"
                                     "  \"provider\": \"gemini\",\n"
                                     "  \"lang\": \"he\",\n"
                                     "  \"hotkey\": \"ctrl+alt+a\",\n"
                                     "  \"files_hotkey\": \"ctrl+alt+f\",\n"
                                     "  \"search_enabled\": false,\n"
                                     "  \"search_dirs\": [\n"
                                     "    \"/home/u/מסמכים\",\n"
                                     "    \"/home/u/Desktop\"\n"
                                     "  ],\n"
                                     "  \"log_enabled\": false,\n"
                                     "  \"log_path\": \"\",\n"
                                     "  \"log_media\": false,\n"
                                     "  \"media_keep_days\": 14,\n"
                                     "  \"live_hotkey\": \"ctrl+alt+l\"\n"
                                     "}");
    QCOMPARE(ConfigSandbox::read(CONFIG_PATH()), expected);

    // An empty list stays on one line as [], unlike a filled one, which takes a line for each
    // entry.
    cfg.set_list(KEY_SEARCH_DIRS, {});
    QVERIFY(save_config(cfg, store).ok);
    QVERIFY(ConfigSandbox::read(CONFIG_PATH()).contains("\n  \"search_dirs\": [],\n"));
}

// Members the file leaves out are filled with their defaults, so the loaded record equals a
// default one with just the provider changed, member order included.
void TestConfig::only_provider()
{
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(), R"({"provider": "claude"})");
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    AppConfig defaults;
    defaults.set_text(KEY_PROVIDER, QStringLiteral("claude"));
    QCOMPARE(dump(cfg.values), dump(defaults.values));
    QCOMPARE(_detect_lang(), QStringLiteral("he")); // the file parses but has no "lang"
}

// Every row must read as if there were no file. Some rows are valid JSON with something other than
// an object at the top, and others break off or go on after the first object. Several hold
// "claude" or "en", so a reader that picked up part of the file would show it in the comparison
// with the defaults.
void TestConfig::malformed_file_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not json") << QByteArray("provider = claude\nlang = en\n");
    QTest::newRow("array") << QByteArray(R"([{"provider": "claude", "lang": "en"}])");
    QTest::newRow("string") << QByteArray(R"("lang")");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray(R"({"provider": "claude", "lang": "en", "search_dirs": ["/a",)");
    QTest::newRow("two objects") << QByteArray(R"({"lang": "en"}{"provider": "claude"})");
    // "lang" is fine, but a folder name in Windows-1255 is not UTF-8.
    QTest::newRow("not utf-8") << QByteArray(
        "{\"lang\": \"en\", \"provider\": \"claude\", \"log_path\": \"C:\\\\\xee\xf1\xee\xea\"}");
}

// A hand-edited or damaged file nested deeper than any configuration is
// malformed, however small; brackets inside texts are only text.
void TestConfig::nesting_depth_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("lang");
    // The outer object counts as one level and the brackets add depth - 1, so nested(128) is an
    // object around 127 arrays. The depth must be at least 2, or "x" would have no value and the
    // text would be malformed for another reason.
    const auto nested = [](int depth) -> QByteArray {
        return "{\"lang\": \"en\", \"x\": " + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    QTest::newRow("100,000 levels") << nested(100000) << QStringLiteral("he");
    QTest::newRow("one level too many") << nested(129) << QStringLiteral("he");
    QTest::newRow("as deep as allowed") << nested(128) << QStringLiteral("en");
    // In the file the note starts with an escaped backslash followed by an escaped quote, then
    // 5000 brackets. A depth count that misreads either escape would take the text as ended there
    // and reject the file for its brackets.
    QTest::newRow("brackets in a text")
        << QByteArray("{\"lang\": \"en\", \"note\": \"\\\\\\\"" + QByteArray(5000, '[') + "\"}")
        << QStringLiteral("en");
}

void TestConfig::nesting_depth()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lang);
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(), bytes);
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QCOMPARE(_detect_lang(), lang);
    QCOMPARE(cfg.text(KEY_LANG), lang);
    // A rejected file leaves none of its members behind, while an accepted one keeps the unknown
    // "x" or "note". The language alone would not show whether the rest of the file was carried
    // over.
    QCOMPARE(cfg.values.contains("x") || cfg.values.contains("note"), lang == QLatin1String("en"));
}

// The start-up reader _detect_lang() and the full load must both give up on the file. The expected
// record is built inside the same sandbox, so default folders found on disk are the same on both
// sides.
void TestConfig::malformed_file()
{
    QFETCH(QByteArray, bytes);
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(), bytes);
    FakeCredentialStore store;
    QCOMPARE(dump(load_config(store).values), dump(AppConfig().values));
    QCOMPARE(_detect_lang(), QStringLiteral("he"));
}

// A hand-written file in the program's own form survives a load and a save
// byte for byte: Hebrew folder names, members of the wrong type (nested ones
// included) and members the program does not know.
void TestConfig::round_trip_is_byte_exact()
{
    ConfigSandbox box;
    box.settle();
    // The members already stand in the program's own order with the unknown ones last. Any other
    // order would be rearranged by the save, as known_members_first_unknown_after() shows, and the
    // bytes would differ.
    const QByteArray file = utf8("{\n"
                                 "  \"provider\": \"claude\",\n"
                                 "  \"lang\": \"en\",\n"
                                 "  \"hotkey\": 42,\n"
                                 "  \"files_hotkey\": null,\n"
                                 "  \"search_enabled\": \"yes\",\n"
                                 "  \"search_dirs\": [\n"
                                 "    \"/home/דנה/מסמכים\",\n"
                                 "    7,\n"
                                 "    {\n"
                                 "      \"path\": \"/srv/שיתוף\"\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"log_enabled\": true,\n"
                                 "  \"log_path\": \"/home/דנה/יומן.txt\",\n"
                                 "  \"log_media\": [],\n"
                                 "  \"media_keep_days\": \"30\",\n"
                                 "  \"live_hotkey\": {},\n"
                                 "  \"window\": {\n"
                                 "    \"x\": 10,\n"
                                 "    \"sizes\": [\n"
                                 "      1,\n"
                                 "      2.5\n"
                                 "    ],\n"
                                 "    \"empty\": []\n"
                                 "  },\n"
                                 "  \"note\": \"שלום \\\"עולם\\\"\\n\\ttab\",\n"
                                 "  \"zzz\": false\n"
                                 "}");
    ConfigSandbox::write(CONFIG_PATH(), file);
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QCOMPARE(_detect_lang(), QStringLiteral("en"));
    const SaveResult saved = save_config(cfg, store);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QCOMPARE(ConfigSandbox::read(CONFIG_PATH()), file);
    // Serializing the parsed text directly leaves out loading, defaults and the store. If this
    // check holds while the one above fails, the difference comes from load_config() or
    // save_config() and not from the writer.
    QCOMPARE(serialize_config(nlohmann::ordered_json::parse(file.toStdString())), file);
}

// A save puts the known members into their fixed order and adds the missing ones, while unknown
// members follow in the order of the file. Here "zeta" stays ahead of "alpha", so the unknown ones
// are not sorted, and "provider" moves from last place to first.
void TestConfig::known_members_first_unknown_after()
{
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(),
                         R"({"zeta": 1, "log_enabled": true, "alpha": "א", "provider": "gpt"})");
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QVERIFY(save_config(cfg, store).ok);
    const QByteArray out = ConfigSandbox::read(CONFIG_PATH());
    const auto doc = nlohmann::ordered_json::parse(out.toStdString());
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected = {
        "provider",    "lang",        "hotkey",   "files_hotkey", "search_enabled",
        "search_dirs", "log_enabled", "log_path", "log_media",    "media_keep_days",
        "live_hotkey", "zeta",        "alpha"};
    QCOMPARE(keys, expected);
    QCOMPARE(doc["provider"].get<std::string>(), std::string("gpt"));
    QVERIFY(out.endsWith("\n  \"alpha\": \"א\"\n}"));
}

void TestConfig::wrong_types_read_as_defaults()
{
    ConfigSandbox box;
    box.settle();
    QDir(box.home()).mkpath(QStringLiteral("Documents"));
    ConfigSandbox::write(CONFIG_PATH(), R"({"provider": 5, "hotkey": null, "search_enabled": "true",
        "search_dirs": "/not/a/list", "log_enabled": 1, "log_path": ["x"], "media_keep_days": 7.5,
        "live_hotkey": {"k": "v"}, "log_media": 0})");
    FakeCredentialStore store;
    AppConfig cfg = load_config(store);
    // A provider that is not a text names no provider: it must not turn into Gemini.
    QVERIFY(cfg.provider() != QStringLiteral("gemini"));
    QCOMPARE(cfg.provider(), QStringLiteral("5"));
    QCOMPARE(cfg.text(KEY_HOTKEY), QStringLiteral("ctrl+alt+a"));
    QCOMPARE(cfg.text(KEY_LIVE_HOTKEY), QStringLiteral("ctrl+alt+l"));
    QVERIFY(cfg.search_enabled());
    QVERIFY(cfg.log_enabled());
    QVERIFY(!cfg.log_media());
    QCOMPARE(cfg.log_path(), QString());
    QCOMPARE(cfg.media_keep_days(), 7);
    QCOMPARE(cfg.search_dirs(),
             QStringList{QDir::toNativeSeparators(QDir(box.home()).filePath(QStringLiteral("Documents")))});
    QCOMPARE(active_key(cfg), QString());
    // A key that is neither stored nor known has no default to fall back on, so the readers return
    // 0 and an empty text.
    QCOMPARE(cfg.number(ConfigKey{"unknown"}), 0);
    QCOMPARE(cfg.text(ConfigKey{"unknown"}), QString());
}

// Each row gives one JSON value and what every reader must make of it. The -1 in the number
// columns stands for an empty optional, so a stored -1 could not be told from it, and the negative
// row uses -3. The retention is kept within 1 to 365 days: -3 gives 1 and 400 gives 365.
void TestConfig::typed_readers_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value of every member under test
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("number");    // -1: no number, the default
    QTest::addColumn<int>("keep_days"); // -1: no retention, the clean-up stops
    QTest::addColumn<QString>("lang");
    const int no = -1;
    QTest::newRow("true") << QByteArray("true") << true << no << no << QStringLiteral("true");
    QTest::newRow("false") << QByteArray("false") << false << no << no << QStringLiteral("false");
    QTest::newRow("null") << QByteArray("null") << false << no << no << QStringLiteral("null");
    QTest::newRow("one") << QByteArray("1") << true << 1 << 1 << QStringLiteral("1");
    // Zero days does not mean deleting at once: it counts as not set and gives the default of 14,
    // though the stored number itself still reads as 0.
    QTest::newRow("zero") << QByteArray("0") << false << 0 << 14 << QStringLiteral("0");
    QTest::newRow("seven") << QByteArray("7") << true << 7 << 7 << QStringLiteral("7");
    QTest::newRow("negative") << QByteArray("-3") << true << -3 << 1 << QStringLiteral("-3");
    QTest::newRow("above the range") << QByteArray("400") << true << 400 << 365 << QStringLiteral("400");
    QTest::newRow("beyond int") << QByteArray("2147483648") << true << 2147483647 << 365
                                << QStringLiteral("2147483648");
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // its negation would have a wider type and no longer match the int column.
    QTest::newRow("below int") << QByteArray("-2147483649") << true << -2147483647 - 1 << 1
                               << QStringLiteral("-2147483649");
    // This is the largest unsigned 64-bit number. A plain conversion to a signed type would turn
    // it into -1, so it has to be clamped while still unsigned.
    QTest::newRow("beyond int64") << QByteArray("18446744073709551615") << true << 2147483647 << 365
                                  << QStringLiteral("18446744073709551615");
    QTest::newRow("huge double") << QByteArray("1e300") << true << 2147483647 << 365
                                 << QStringLiteral("1e+300");
    QTest::newRow("huge negative double")
        << QByteArray("-1e300") << true << -2147483647 - 1 << 1 << QStringLiteral("-1e+300");
    QTest::newRow("fraction") << QByteArray("7.9") << true << 7 << 7 << QStringLiteral("7.9");
    // The check box takes 0.25 as true because it is not zero, but the whole number is 0, so the
    // retention falls back to 14 just as for a stored zero.
    QTest::newRow("small fraction") << QByteArray("0.25") << true << 0 << 14 << QStringLiteral("0.25");
    // Spaces around a number in a text are ignored when it is read as a number, but the text
    // reader returns them unchanged, so the language is " 7 " and not "7".
    QTest::newRow("text of a number") << QByteArray(R"(" 7 ")") << true << 7 << 7 << QStringLiteral(" 7 ");
    QTest::newRow("text") << QByteArray(R"("many")") << true << no << no << QStringLiteral("many");
    QTest::newRow("empty text") << QByteArray(R"("")") << false << no << no << QString();
    // For a text only emptiness counts, not its meaning, so the word false switches a check box
    // on. Lists and objects follow the same rule: [] is false and [0] is true.
    QTest::newRow("the text false") << QByteArray(R"("false")") << true << no << no
                                    << QStringLiteral("false");
    QTest::newRow("empty list") << QByteArray("[]") << false << no << no << QStringLiteral("[]");
    QTest::newRow("list") << QByteArray("[0]") << true << no << no << QStringLiteral("[0]");
    QTest::newRow("empty object") << QByteArray("{}") << false << no << no << QStringLiteral("{}");
}

// One reader per member, whatever a hand-edited file holds: the check boxes
// take the truth of the value, numbers are clamped before any conversion,
// and a language that is not a text is no language the program knows.
void TestConfig::typed_readers()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, flag);
    QFETCH(int, number);
    QFETCH(int, keep_days);
    QFETCH(QString, lang);
    ConfigSandbox box;
    box.settle();
    // The same value goes into six members, so one load runs it through the flag, number and text
    // readers together.
    const QByteArray file = "{\"search_enabled\": " + stored + ", \"log_enabled\": " + stored +
                            ", \"log_media\": " + stored + ", \"media_keep_days\": " + stored +
                            ", \"lang\": " + stored + ", \"provider\": " + stored + "}";
    ConfigSandbox::write(CONFIG_PATH(), file);
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QCOMPARE(cfg.search_enabled(), flag);
    QCOMPARE(cfg.log_enabled(), flag);
    QCOMPARE(cfg.log_media(), flag);
    QCOMPARE(cfg.stored_number(KEY_MEDIA_KEEP_DAYS).value_or(-1), number);
    // A value that cannot be read as a number gives no retention at all, so nothing is deleted on
    // the strength of a damaged setting, while media_keep_days() still returns 14. Merging the two
    // readers would lose that difference.
    QCOMPARE(cfg.media_retention().value_or(-1), keep_days);
    QCOMPARE(cfg.media_keep_days(), keep_days == -1 ? 14 : keep_days);
    // The start-up read and the record read "lang" alike.
    QCOMPARE(_detect_lang(), lang);
    QCOMPARE(cfg.text(KEY_LANG), lang);
    // A provider that is no text is no provider: never one of the four keys.
    if (!stored.startsWith('"'))
        for (const char* known : {"gemini", "claude", "gpt", "kelvora"})
            QVERIFY(cfg.provider() != QLatin1String(known));
}

// A missing member differs from an unreadable one: it takes its default, also for the retention,
// where an unreadable value gives none.
void TestConfig::absent_members_read_their_defaults()
{
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(), "{}");
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QCOMPARE(_detect_lang(), QStringLiteral("he"));
    QCOMPARE(cfg.text(KEY_LANG), QStringLiteral("he"));
    QCOMPARE(cfg.provider(), QStringLiteral("gemini"));
    QVERIFY(!cfg.log_enabled());
    QCOMPARE(cfg.media_retention().value_or(-1), 14);
    AppConfig bare;
    // Erasing the member from a fresh record tests the readers without the filling in done by
    // load_config(). stored_number() then reports nothing, yet media_retention() still gives 14.
    bare.values.erase(KEY_MEDIA_KEEP_DAYS.name);
    QVERIFY(!bare.stored_number(KEY_MEDIA_KEEP_DAYS));
    QCOMPARE(bare.media_retention().value_or(-1), 14);
}

// Something other than a regular file where the configuration belongs (a
// FIFO nobody writes to) reads like a missing file instead of blocking the
// start for ever.
void TestConfig::fifo_at_the_configuration_path_is_not_waited_for()
{
#if defined(Q_OS_UNIX)
    ConfigSandbox box;
    box.settle();
    QVERIFY(::mkfifo(QFile::encodeName(CONFIG_PATH()).constData(), 0600) == 0);
    QString lang;
    std::optional<AppConfig> cfg;
    std::atomic<bool> done{false};
    // Both readers run in their own thread because opening a FIFO for reading can block until a
    // writer comes. The flag is set last, and the results are looked at only after join(), so the
    // two threads never touch them at the same time.
    std::thread reader([&] {
        lang = _detect_lang();
        FakeCredentialStore store;
        cfg = load_config(store);
        done = true;
    });
    // The reader blocks in open() when the FIFO is waited for; a writer that
    // opens it at last sets it free, so the test cannot hang.
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    // The assignment inside the condition is intended: the loop ends when the reader is done or
    // after 3 seconds, and finished keeps the last state seen.
    while (clock.elapsed() < 3000 && !(finished = done.load()))
        QThread::msleep(20);
    if (!finished) {
        // There are two rounds because _detect_lang() and load_config() each read the path, so a
        // reader that waits could block once in each.
        for (int i = 0; i < 2; ++i) {
            QFile writer(CONFIG_PATH());
            if (writer.open(QIODevice::WriteOnly))
                writer.close();
            QThread::msleep(50);
        }
    }
    // The join must come before the checks: a failing check returns from the function, and
    // destroying a std::thread that is still joinable ends the whole program.
    reader.join();
    QFile::remove(CONFIG_PATH());
    QVERIFY2(finished, "the configuration reader waited on a FIFO");
    QCOMPARE(lang, QStringLiteral("he"));
    QCOMPARE(cfg->provider(), QStringLiteral("gemini"));
#else
    QSKIP("FIFOs are a POSIX matter");
#endif
}

// Secrets found as plain text in the file are used at once, and the next save moves them to the
// store and drops both the members and their values from the file. The provider here is kelvora,
// so the active key is the code and not the API key.
void TestConfig::plain_key_from_older_file_moves_to_store()
{
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(),
                         R"({"provider": "kelvora", "api_key": "sk-plain", "kelvora_code": "קוד-1"})");
    FakeCredentialStore store;
    const AppConfig cfg = load_config(store);
    QCOMPARE(active_key(cfg), QStringLiteral("קוד-1"));
    QCOMPARE(cfg.api_key(), QStringLiteral("sk-plain"));

    const SaveResult saved = save_config(cfg, store);
    QVERIFY(saved.ok && saved.credential_error.isEmpty());
    const QByteArray file = ConfigSandbox::read(CONFIG_PATH());
    QVERIFY(!file.contains("api_key") && !file.contains("kelvora_code"));
    QVERIFY(!file.contains("sk-plain") && !file.contains("קוד-1"));
    QCOMPARE(store.secrets[QStringLiteral("Ostrel/api_key")], QStringLiteral("sk-plain"));
    QCOMPARE(store.secrets[QStringLiteral("Ostrel/kelvora_code")], QStringLiteral("קוד-1"));
    // The file no longer holds the key at this point, so this second load can only have it from
    // the store.
    QCOMPARE(load_config(store).api_key(), QStringLiteral("sk-plain"));
}

// The two secrets are decided separately: a filled store entry replaces the file's value, and an
// empty one does not wipe it.
void TestConfig::store_value_wins_over_file()
{
    ConfigSandbox box;
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(), R"({"api_key": "old-plain", "kelvora_code": "old-code"})");
    FakeCredentialStore store;
    store.secrets[QStringLiteral("Ostrel/api_key")] = QStringLiteral("from-store");
    store.secrets[QStringLiteral("Ostrel/kelvora_code")] = QString(); // empty: the file's value stands
    const AppConfig cfg = load_config(store);
    QCOMPARE(cfg.api_key(), QStringLiteral("from-store"));
    QCOMPARE(cfg.kelvora_code(), QStringLiteral("old-code"));
}

void TestConfig::clearing_removes_entry()
{
    ConfigSandbox box;
    box.settle();
    FakeCredentialStore store;
    store.secrets[QStringLiteral("Ostrel/api_key")] = QStringLiteral("k");
    AppConfig cfg = load_config(store);
    QCOMPARE(cfg.api_key(), QStringLiteral("k"));
    cfg.set_text(KEY_API_KEY, QString());
    // The log is emptied so that it holds only the calls made by the save and not the reads made
    // by the load.
    store.log.clear();
    QVERIFY(save_config(cfg, store).ok);
    // An emptied field removes the entry instead of writing an empty text. This holds because the
    // load could read the store; unreadable_store_is_not_cleared() covers the opposite case.
    QVERIFY(store.log.contains(QStringLiteral("remove:Ostrel/api_key")));
    QCOMPARE(store.secrets.count(QStringLiteral("Ostrel/api_key")), size_t(0));
    QVERIFY(load_config(store).api_key().isEmpty());
}

// A failing store must not push the secret into the file. The save still reports ok because the
// file was written, and the store's failure travels separately in credential_error, so a caller
// has to look at both.
void TestConfig::unreachable_store_keeps_secret_out_of_file()
{
    ConfigSandbox box;
    box.settle();
    FakeCredentialStore store;
    store.fail_with = QStringLiteral("No Secret Service");
    AppConfig cfg = load_config(store);
    QCOMPARE(cfg.credential_error, QStringLiteral("No Secret Service"));
    QCOMPARE(store.log, names({"read:Ostrel/api_key"})); // a failed store is not asked twice
    // Only the first entry was asked for, but both are marked as unread, since neither value is
    // known after the failure.
    QCOMPARE(cfg.unread_credentials, names({"Ostrel/api_key", "Ostrel/kelvora_code"}));
    cfg.set_text(KEY_API_KEY, QStringLiteral("sk-טעינה"));
    const SaveResult saved = save_config(cfg, store);
    QVERIFY(saved.ok);
    QCOMPARE(saved.credential_error, QStringLiteral("No Secret Service"));
    QVERIFY(!saved.credential_error.contains(QStringLiteral("sk-")));
    QVERIFY(!ConfigSandbox::read(CONFIG_PATH()).contains("sk-"));
    QCOMPARE(active_key(cfg), QStringLiteral("sk-טעינה")); // kept for this run
}

// A store that could not be read at start must not lose its entry to the
// empty field the user never saw filled.
void TestConfig::unreadable_store_is_not_cleared()
{
    ConfigSandbox box;
    box.settle();
    FakeCredentialStore store;
    store.fail_with = QStringLiteral("locked");
    AppConfig cfg = load_config(store);
    // The store recovers after the load and turns out to hold a key. The record still has an empty
    // API key and its name in unread_credentials, and that mark alone keeps the save from removing
    // the entry.
    store.fail_with.clear();
    store.secrets[QStringLiteral("Ostrel/api_key")] = QStringLiteral("keep-me");
    cfg.set_text(KEY_KELVORA_CODE, QStringLiteral("new-code"));
    store.log.clear();
    QVERIFY(save_config(cfg, store).ok);
    // The log must hold this one write and nothing else: no removal of the API key that was never
    // read.
    QCOMPARE(store.log, QStringList{QStringLiteral("write:Ostrel/kelvora_code")});
    QCOMPARE(store.secrets[QStringLiteral("Ostrel/api_key")], QStringLiteral("keep-me"));

    // Once the store has taken the code, clearing it is the user's doing.
    QCOMPARE(cfg.unread_credentials, names({"Ostrel/api_key"}));
    // A successful write takes the name off the unread list, so emptying the code now removes its
    // entry, while the API key is still marked and stays.
    cfg.set_text(KEY_KELVORA_CODE, QString());
    QVERIFY(save_config(cfg, store).ok);
    QCOMPARE(store.secrets.count(QStringLiteral("Ostrel/kelvora_code")), size_t(0));
    QCOMPARE(store.secrets[QStringLiteral("Ostrel/api_key")], QStringLiteral("keep-me"));
}

void TestConfig::unwritable_folder_reports_failure()
{
    ConfigSandbox box;
    // APPDATA names a plain file, so the folder can be neither made nor
    // written, whoever runs the test.
    ConfigSandbox::write(box.path(QStringLiteral("appdata")), "not a folder");
    box.settle();
    FakeCredentialStore store;
    const SaveResult saved = save_config(AppConfig(), store);
    QVERIFY(!saved.ok);
    // The message has to name the file, so that whoever sees it knows what could not be written.
    QVERIFY(saved.error.contains(QStringLiteral("ostrel_config.json")));
    FakeCredentialStore fresh;
    QCOMPARE(dump(load_config(fresh).values), dump(AppConfig().values));
}

// The second row leaves room for a first part of the new file, so a write that starts well and
// fails midway is covered as well as one that fails at once.
void TestConfig::full_disk_keeps_old_file_data()
{
    QTest::addColumn<qint64>("free_bytes");
    QTest::newRow("no room at all") << qint64(0);
    QTest::newRow("room for a third of the file") << qint64(4096);
}

void TestConfig::full_disk_keeps_old_file()
{
    QFETCH(qint64, free_bytes);
    ConfigSandbox box;
    // The small disk takes the place of the configuration folder before the sandbox is settled and
    // anything is saved, so the old file, the filler and whatever a save creates all share its
    // limited space.
    ostrel::test::SmallTmpfs disk(box.path(QStringLiteral("appdata/ostrel")));
    OSTREL_REQUIRE_TMPFS(disk);
    box.settle();
    FakeCredentialStore store;
    AppConfig cfg;
    cfg.set_text(KEY_PROVIDER, QStringLiteral("claude"));
    QVERIFY(save_config(cfg, store).ok);
    const QByteArray old_file = ConfigSandbox::read(CONFIG_PATH());

    // About 14 KB: more than the room left, less than the disk.
    QStringList dirs;
    // Each entry has a path of 101 to 103 characters plus indent, quotes and line break, so 120 of
    // them alone come to about 13,200 bytes, above the 12,288 required below.
    for (int i = 0; i < 120; ++i)
        dirs << QStringLiteral("/home/user/projects/") + QString(80, QLatin1Char('d')) + QString::number(i);
    cfg.set_list(KEY_SEARCH_DIRS, dirs);
    QVERIFY(serialize_config(cfg.values).size() > 3 * 4096);
    QVERIFY(disk.fill_leaving(free_bytes));

    const SaveResult saved = save_config(cfg, store);
    QVERIFY(!saved.ok);
    QVERIFY2(saved.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(saved.error));
    // The old file must survive byte for byte, which rules out truncating it and writing in place:
    // the new content has to be complete before it replaces the old.
    QCOMPARE(ConfigSandbox::read(CONFIG_PATH()), old_file);
    // Hidden files are listed too, so a half-written temporary file left by the failed save would
    // show up. entryList() sorts by name by default, which puts "filler" first.
    QCOMPARE(QDir(QFileInfo(CONFIG_PATH()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("filler"), QStringLiteral("ostrel_config.json")}));
}

void TestConfig::interrupted_save_leftovers_go_at_start()
{
    ConfigSandbox box;
    box.settle();
    const QDir dir = QFileInfo(CONFIG_PATH()).dir();
    ConfigSandbox::write(CONFIG_PATH(), R"({"provider": "gpt"})");
    // A leftover is the configuration's full file name, a dot and exactly six characters. The
    // names in the next list each miss that on one point: a suffix of three characters, one of
    // seven, and a different base name.
    const QStringList leftovers = {QStringLiteral("ostrel_config.json.aB3xZ9"),
                                   QStringLiteral("ostrel_config.json.000000")};
    const QStringList others = {QStringLiteral("ostrel_config.json.bak"),
                                QStringLiteral("ostrel_config.json.1234567"),
                                QStringLiteral("notes.json.aB3xZ9")};
    for (const QString& name : leftovers + others)
        ConfigSandbox::write(dir.filePath(name), "{}");
    // The first settle() ran before these files existed. This second one plays the next start and
    // has to remove the leftovers without touching the neighbours or the configuration itself.
    box.settle();
    for (const QString& name : leftovers)
        QVERIFY2(!dir.exists(name), qPrintable(name));
    for (const QString& name : others)
        QVERIFY2(dir.exists(name), qPrintable(name));
    FakeCredentialStore store;
    QCOMPARE(load_config(store).provider(), QStringLiteral("gpt"));
}

// With kelvora as provider the active key is the code, and with gemini, gpt or no provider it is
// the API key. A missing code gives an empty text and does not fall back to the API key, so that
// key is never handed over in place of the code. A code stored as the number 12 is not turned into
// "12" but also reads as empty.
void TestConfig::active_key_follows_provider_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relay") << QByteArray(R"({"provider":"kelvora","api_key":"a","kelvora_code":"c"})")
                           << QStringLiteral("c");
    QTest::newRow("gemini") << QByteArray(R"({"provider":"gemini","api_key":"a","kelvora_code":"c"})")
                            << QStringLiteral("a");
    QTest::newRow("gpt") << QByteArray(R"({"provider":"gpt","api_key":"a"})") << QStringLiteral("a");
    QTest::newRow("relay without code")
        << QByteArray(R"({"provider":"kelvora","api_key":"a"})") << QStringLiteral("");
    QTest::newRow("code not a text") << QByteArray(R"({"provider":"kelvora","kelvora_code":12})")
                                     << QStringLiteral("");
    QTest::newRow("no provider") << QByteArray(R"({"api_key":"a"})") << QStringLiteral("a");
}

void TestConfig::active_key_follows_provider()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    AppConfig cfg;
    // The parsed JSON replaces the whole record, so no defaults are filled in and neither file nor
    // store is involved. Members absent from a row are really absent, which is what the row
    // without a provider depends on.
    cfg.values = nlohmann::ordered_json::parse(json.toStdString());
    QCOMPARE(active_key(cfg), expected);
}

// The guiless main creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
