// Without a Secret Service the store answers at once with a clear error, and
// a save keeps the secret out of the file while the record keeps it.
#include "core/config.h"
#include "platform/credential_store.h"
#include "tests/support/config_fixture.h"

#include <QTest>

using namespace ostrel;

class TestCredentialStoreUnreachable final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void every_call_fails_clearly();
    void save_keeps_secret_for_the_run();
};

void TestCredentialStoreUnreachable::initTestCase()
{
    // Read when the first job connects, so setting it here is in time. A bus
    // that leads nowhere: no Secret Service can answer, and nobody's real
    // keyring is touched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-no-bus");
}

void TestCredentialStoreUnreachable::every_call_fails_clearly()
{
    auto store = make_credential_store();
    const QString secret = QStringLiteral("sk-לא-נשמר");
    const CredentialStore::Result results[] = {store->read(QString::fromLatin1(API_KEY_ENTRY)),
                                               store->write(QString::fromLatin1(API_KEY_ENTRY), secret),
                                               store->remove(QString::fromLatin1(API_KEY_ENTRY))};
    for (const auto& r : results) {
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!r.error.contains(secret));
        QVERIFY2(r.error.startsWith(QLatin1String("The system's credential store could not be reached: ")),
                 qPrintable(r.error));
    }
}

void TestCredentialStoreUnreachable::save_keeps_secret_for_the_run()
{
    ostrel::test::ConfigSandbox box;
    box.settle();
    auto store = make_credential_store();
    AppConfig cfg = load_config(*store);
    QVERIFY(!cfg.credential_error.isEmpty());
    cfg.set_text(KEY_API_KEY, QStringLiteral("sk-in-memory"));
    const SaveResult saved = save_config(cfg, *store);
    QVERIFY(saved.ok);
    QVERIFY(!saved.credential_error.isEmpty());
    QVERIFY(!saved.credential_error.contains(QStringLiteral("sk-in-memory")));
    QVERIFY(!ostrel::test::ConfigSandbox::read(CONFIG_PATH()).contains("sk-in-memory"));
    QCOMPARE(active_key(cfg), QStringLiteral("sk-in-memory"));
}

QTEST_GUILESS_MAIN(TestCredentialStoreUnreachable)
#include "test_credential_store_unreachable.moc"
