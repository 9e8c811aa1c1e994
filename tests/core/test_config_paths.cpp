// Where the configuration lives, the copy of an older file, and the language
// read at start.
#include "core/config.h"
#include "tests/support/config_fixture.h"
#include "tests/support/platform_doubles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

using namespace ostrel;
using ostrel::test::ConfigSandbox;

// The disk tests build a ConfigSandbox, put files or environment variables in place and then call
// settle(), after which CONFIG_PATH() must reflect the new state. A change made after settle()
// needs another settle() before it can show up in the paths.
class TestConfigPaths final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folder_rule_data();
    void folder_rule();
    void appdata_folder_is_made();
    void appdata_unset_uses_xdg_folder();
    void older_file_is_copied_with_its_time();
    void older_file_not_copied_over_current();
    void same_folder_copies_nothing();
    void program_folder_is_the_executables();
    void language_data();
    void language();
};

void TestConfigPaths::folder_rule_data()
{
    QTest::addColumn<QString>("appdata");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("expected");
    // A null string stands for a variable that is not set, for both the appdata and the xdg
    // column.
    const QString none;
    // Both variables are set here and windows is false: APPDATA still wins over the XDG folder, on
    // any system.
    QTest::newRow("appdata") << QStringLiteral("/r/AppData") << QStringLiteral("/x") << false
                             << QStringLiteral("/r/AppData/ostrel");
    QTest::newRow("appdata on windows")
        << QStringLiteral("/r/AppData") << none << true << QStringLiteral("/r/AppData/ostrel");
    QTest::newRow("hebrew appdata") << QStringLiteral("/r/נתונים") << none << false
                                    << QStringLiteral("/r/נתונים/ostrel");
    // The xdg value is there to be ignored: with windows true the answer is the program's folder
    // itself, with no "ostrel" subfolder added.
    QTest::newRow("windows without appdata")
        << none << QStringLiteral("/x") << true << QStringLiteral("/prog");
    QTest::newRow("xdg") << none << QStringLiteral("/x/conf") << false << QStringLiteral("/x/conf/ostrel");
    // "conf" is not an absolute path, so the rule falls through to the home folder and gives
    // /h/.config/ostrel, the same as when nothing is set.
    QTest::newRow("relative xdg is ignored")
        << none << QStringLiteral("conf") << false << QStringLiteral("/h/.config/ostrel");
    QTest::newRow("neither") << none << none << false << QStringLiteral("/h/.config/ostrel");
}

void TestConfigPaths::folder_rule()
{
    QFETCH(QString, appdata);
    QFETCH(QString, xdg);
    QFETCH(bool, windows);
    QFETCH(QString, expected);
    // Home and program folder are fixed at /h and /prog, so the start of each result shows which
    // input the rule picked. All inputs are arguments, so the Windows rows can run on any system.
    QCOMPARE(_choose_config_dir(appdata, xdg, QStringLiteral("/h"), QStringLiteral("/prog"), windows),
             ostrel::test::as_system_writes(expected));
}

void TestConfigPaths::appdata_folder_is_made()
{
    ConfigSandbox box;
    box.settle();
    const QString dir = box.path(QStringLiteral("appdata/ostrel"));
    // The folder has to exist straight after settle(), before anything is saved into it.
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(CONFIG_PATH(), dir + QStringLiteral("/ostrel_config.json"));
    QCOMPARE(INDEX_PATH(), dir + QStringLiteral("/file_index.db"));
    QCOMPARE(_config_dir(), dir);
}

void TestConfigPaths::appdata_unset_uses_xdg_folder()
{
    // With false the sandbox runs without APPDATA, which is the case under test.
    ConfigSandbox box(false);
    box.settle();
#ifdef Q_OS_WIN
    // Windows has no XDG folders: without APPDATA the program's own folder.
    QCOMPARE(CONFIG_PATH(), box.program() + QStringLiteral("/ostrel_config.json"));
    qputenv("APPDATA", ""); // set but empty counts as unset
    box.settle();
    QCOMPARE(CONFIG_PATH(), box.program() + QStringLiteral("/ostrel_config.json"));
    // The checks below are about XDG folders and must not run on Windows.
    return;
#endif
    // Neither variable is set yet, so the path comes from the home folder.
    QCOMPARE(CONFIG_PATH(), box.home() + QStringLiteral("/.config/ostrel/ostrel_config.json"));
    qputenv("XDG_CONFIG_HOME", box.path(QStringLiteral("xdg")).toUtf8());
    box.settle();
    QCOMPARE(CONFIG_PATH(), box.path(QStringLiteral("xdg/ostrel/ostrel_config.json")));
    QVERIFY(QFileInfo(box.path(QStringLiteral("xdg/ostrel"))).isDir());
    // XDG_CONFIG_HOME is still set from the step above, so an empty APPDATA must leave the path in
    // the xdg folder.
    qputenv("APPDATA", ""); // set but empty counts as unset
    box.settle();
    QCOMPARE(CONFIG_PATH(), box.path(QStringLiteral("xdg/ostrel/ostrel_config.json")));
}

void TestConfigPaths::older_file_is_copied_with_its_time()
{
    ConfigSandbox box;
    const QString older = QDir(box.program()).filePath(QStringLiteral("ostrel_config.json"));
    // The Hebrew folder name makes the text non-ASCII, and the later byte-for-byte comparison
    // would notice a copy that was parsed and written out again.
    const QByteArray bytes = R"({"provider": "claude", "lang": "en", "search_dirs": ["/ש"]})";
    ConfigSandbox::write(older, bytes);
    // A time far in the past cannot be mistaken for the moment of copying, so a copy stamped with
    // the current time fails the check.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        // setFileTime needs an open file. The inner scope closes it again before the permissions
        // change and the copy, and the time is set while the file can still be opened for writing.
        QFile f(older);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    box.settle();
    QCOMPARE(ConfigSandbox::read(CONFIG_PATH()), bytes);
    QCOMPARE(QFileInfo(CONFIG_PATH()).lastModified(), when);
    QVERIFY(QFileInfo::exists(older)); // copied, not moved
    // Even a read-only older file gives a copy that later saves can replace.
    QVERIFY(QFileInfo(CONFIG_PATH()).permissions() & QFileDevice::WriteOwner);
    // The language and the full configuration are read through separate functions, and both must
    // see the copied file.
    QCOMPARE(_detect_lang(), QStringLiteral("en"));
    ostrel::test::FakeCredentialStore store;
    QCOMPARE(load_config(store).provider(), QStringLiteral("claude"));
}

void TestConfigPaths::older_file_not_copied_over_current()
{
    ConfigSandbox box;
    // The first settle() finds no older file, so it only fixes CONFIG_PATH(), which the next line
    // needs in order to write the current file.
    box.settle();
    ConfigSandbox::write(CONFIG_PATH(), R"({"provider": "gpt"})");
    ConfigSandbox::write(QDir(box.program()).filePath(QStringLiteral("ostrel_config.json")),
                         R"({"provider": "claude"})");
    // Now both files exist with different providers, so whichever text is read back shows which
    // file won.
    box.settle();
    QCOMPARE(ConfigSandbox::read(CONFIG_PATH()), QByteArray(R"({"provider": "gpt"})"));
    ostrel::test::FakeCredentialStore store;
    QCOMPARE(load_config(store).provider(), QStringLiteral("gpt"));
}

// As on Windows without APPDATA: the configuration folder is the program's.
void TestConfigPaths::same_folder_copies_nothing()
{
    ConfigSandbox box;
    const QString program = box.path(QStringLiteral("appdata/ostrel"));
    // This one folder plays both parts, so it is made by hand and filled before the paths are
    // settled.
    QVERIFY(QDir().mkpath(program));
    const QString file = QDir(program).filePath(QStringLiteral("ostrel_config.json"));
    ConfigSandbox::write(file, R"({"provider": "claude"})");
    const QDateTime before = QFileInfo(file).lastModified();
    // Called directly rather than through box.settle(), so that the program folder passed in is
    // the same one APPDATA leads to.
    _resettle_config_paths(program);
    // Comparing QFileInfo objects asks whether both name the same file, even if the two paths are
    // spelled differently.
    QCOMPARE(QFileInfo(CONFIG_PATH()), QFileInfo(file));
    QCOMPARE(ConfigSandbox::read(file), QByteArray(R"({"provider": "claude"})"));
    QCOMPARE(QFileInfo(file).lastModified(), before);
    // A stray temporary or backup copy would show up as a second entry.
    QCOMPARE(QDir(program).entryList(QDir::Files), QStringList{QStringLiteral("ostrel_config.json")});
}

void TestConfigPaths::program_folder_is_the_executables()
{
    QCOMPARE(_program_dir(), QCoreApplication::applicationDirPath());
}

void TestConfigPaths::language_data()
{
    // Raw bytes, so that a row can hold a byte-order mark. An empty array means that no file is
    // written at all.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en") << QByteArray(R"({"lang": "en"})") << QStringLiteral("en");
    QTest::newRow("he") << QByteArray(R"({"lang": "he"})") << QStringLiteral("he");
    // An unknown language is handed back as it stands, not replaced by "he"; only a missing value
    // or file gives that default.
    QTest::newRow("hand-edited other") << QByteArray(R"({"lang": "fr"})") << QStringLiteral("fr");
    QTest::newRow("absent") << QByteArray(R"({"provider": "gpt"})") << QStringLiteral("he");
    // Neither Hebrew nor English: Hebrew texts in left-to-right windows.
    QTest::newRow("not a text") << QByteArray(R"({"lang": 1})") << QStringLiteral("1");
    // EF BB BF is the UTF-8 byte-order mark. The brace is not a hexadecimal digit, so the last
    // escape ends before it.
    QTest::newRow("with byte-order mark")
        << QByteArray("\xEF\xBB\xBF{\"lang\": \"en\"}") << QStringLiteral("en");
    QTest::newRow("no file") << QByteArray() << QStringLiteral("he");
}

void TestConfigPaths::language()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    ConfigSandbox box;
    box.settle();
    // Skipping the write leaves the path without a file, which differs from an empty file on disk.
    if (!file.isEmpty())
        ConfigSandbox::write(CONFIG_PATH(), file);
    QCOMPARE(_detect_lang(), expected);
}

QTEST_GUILESS_MAIN(TestConfigPaths)
#include "test_config_paths.moc"
