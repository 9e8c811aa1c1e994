// The credential store against a real Secret Service (the private D-Bus
// session with gnome-keyring that the test command starts), and the
// configuration's save through it.
#include "core/config.h"
#include "platform/credential_store.h"
#include "tests/support/config_fixture.h"

#include <QTest>

#include <thread>

using namespace ostrel;

class TestCredentialStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void write_read_remove_hebrew_secret();
    void missing_entry_reads_empty();
    void entries_are_separate();
    void save_puts_secrets_in_store_not_file();
    void works_from_another_thread();
    void cleanupTestCase();

private:
    std::unique_ptr<CredentialStore> store;
};

namespace {

const QString TEST_ENTRY = QStringLiteral("Ostrel/test_entry");
const QString HEBREW_SECRET = QStringLiteral("סוד-שלי 🔑 sk-ant-123");

} // namespace

void TestCredentialStore::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("No D-Bus session: run inside the test command's private session with gnome-keyring.");
    store = make_credential_store();
    const auto probe = store->read(TEST_ENTRY);
    QVERIFY2(probe.ok, qPrintable(probe.error));
}

void TestCredentialStore::write_read_remove_hebrew_secret()
{
    const auto w = store->write(TEST_ENTRY, HEBREW_SECRET);
    QVERIFY2(w.ok, qPrintable(w.error));
    const auto r = store->read(TEST_ENTRY);
    QVERIFY(r.ok);
    QCOMPARE(r.value, HEBREW_SECRET);

    const auto w2 = store->write(TEST_ENTRY, QStringLiteral("שני"));
    QVERIFY(w2.ok);
    QCOMPARE(store->read(TEST_ENTRY).value, QStringLiteral("שני"));

    QVERIFY(store->remove(TEST_ENTRY).ok);
    const auto gone = store->read(TEST_ENTRY);
    QVERIFY(gone.ok);
    QVERIFY(gone.value.isEmpty());
    QVERIFY(store->remove(TEST_ENTRY).ok); // nothing left to remove is no failure
}

void TestCredentialStore::missing_entry_reads_empty()
{
    const auto r = store->read(QStringLiteral("Ostrel/never_written"));
    QVERIFY(r.ok);
    QVERIFY(r.value.isEmpty());
    QVERIFY(r.error.isEmpty());
}

void TestCredentialStore::entries_are_separate()
{
    QVERIFY(store->write(QString::fromLatin1(API_KEY_ENTRY), QStringLiteral("key-a")).ok);
    QVERIFY(store->write(QString::fromLatin1(KELVORA_CODE_ENTRY), QStringLiteral("code-b")).ok);
    QCOMPARE(store->read(QString::fromLatin1(API_KEY_ENTRY)).value, QStringLiteral("key-a"));
    QCOMPARE(store->read(QString::fromLatin1(KELVORA_CODE_ENTRY)).value, QStringLiteral("code-b"));
    QVERIFY(store->remove(QString::fromLatin1(API_KEY_ENTRY)).ok);
    QCOMPARE(store->read(QString::fromLatin1(KELVORA_CODE_ENTRY)).value, QStringLiteral("code-b"));
    QVERIFY(store->remove(QString::fromLatin1(KELVORA_CODE_ENTRY)).ok);
}

void TestCredentialStore::save_puts_secrets_in_store_not_file()
{
    ostrel::test::ConfigSandbox box;
    box.settle();
    // An older version's file with the key in plain text.
    ostrel::test::ConfigSandbox::write(CONFIG_PATH(), R"({"provider": "claude", "api_key": "sk-plain-old"})");
    AppConfig cfg = load_config(*store);
    QCOMPARE(active_key(cfg), QStringLiteral("sk-plain-old"));
    cfg.set_text(KEY_KELVORA_CODE, HEBREW_SECRET);
    const SaveResult saved = save_config(cfg, *store);
    QVERIFY2(saved.ok && saved.credential_error.isEmpty(), qPrintable(saved.error + saved.credential_error));

    const QByteArray file = ostrel::test::ConfigSandbox::read(CONFIG_PATH());
    QVERIFY(!file.contains("sk-plain-old"));
    QVERIFY(!file.contains(HEBREW_SECRET.toUtf8()));
    QVERIFY(!file.contains("api_key") && !file.contains("kelvora_code"));
    QCOMPARE(store->read(QString::fromLatin1(API_KEY_ENTRY)).value, QStringLiteral("sk-plain-old"));

    const AppConfig next = load_config(*store); // the next start
    QCOMPARE(next.api_key(), QStringLiteral("sk-plain-old"));
    QCOMPARE(next.kelvora_code(), HEBREW_SECRET);

    AppConfig cleared = next;
    cleared.set_text(KEY_API_KEY, QString());
    cleared.set_text(KEY_KELVORA_CODE, QString());
    QVERIFY(save_config(cleared, *store).ok);
    QVERIFY(store->read(QString::fromLatin1(API_KEY_ENTRY)).value.isEmpty());
    const AppConfig after = load_config(*store);
    QVERIFY(after.api_key().isEmpty() && after.kelvora_code().isEmpty());
}

// Workers may read the store too; the calls must not depend on the caller's
// thread running an event loop.
void TestCredentialStore::works_from_another_thread()
{
    CredentialStore::Result r;
    std::thread worker([&] {
        store->write(TEST_ENTRY, HEBREW_SECRET);
        r = store->read(TEST_ENTRY);
        store->remove(TEST_ENTRY);
    });
    worker.join();
    QVERIFY(r.ok);
    QCOMPARE(r.value, HEBREW_SECRET);
}

void TestCredentialStore::cleanupTestCase()
{
    if (!store)
        return;
    for (const QString& e :
         {TEST_ENTRY, QString::fromLatin1(API_KEY_ENTRY), QString::fromLatin1(KELVORA_CODE_ENTRY)})
        store->remove(e);
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "test_credential_store.moc"
