// SSL_CERT_FILE adds to Windows' trust instead of replacing it: with the file
// set, a server whose CA is in the system's root store and one whose CA is
// in the file are both accepted, and one trusted by neither is refused.
// Runs under wine against two Linux fake providers (with_linux_fakes.sh);
// the system-trusted server is the untrusted one once its CA has been put
// into the user's root store of the run's own wine prefix.
#include "ai/ai_failure.h"
#include "ai/https_post.h"
#include "ai/https_trust_win32.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <wincrypt.h>

using namespace ostrel;

namespace {

QString _ca_file(const char* name)
{
    return QDir(qEnvironmentVariable("OSTREL_TEST_CA_DIR")).filePath(QString::fromLatin1(name));
}

QString _url(const char* port_variable)
{
    return QStringLiteral("https://localhost:") + qEnvironmentVariable(port_variable) + QStringLiteral("/v1");
}

// "ok" for an answer, else the failure's kind and message.
QString _post(const QString& url)
{
    try {
        const HttpsResponse r = https_post(url, {"Content-Type: application/json"}, "{}");
        return r.status == 200 ? QStringLiteral("ok") : QStringLiteral("status %1").arg(r.status);
    } catch (const AIFailure& failure) {
        return QString::fromStdString(failure.kind() + ": " + failure.what());
    }
}

QByteArray _der(const QString& pem_file)
{
    QFile file(pem_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray pem = file.readAll();
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    const int from = pem.indexOf(begin);
    const int to = pem.indexOf("-----END CERTIFICATE-----");
    if (from < 0 || to < 0)
        return {};
    return QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
}

// The user's root store, as a user adds a CA to it in the certificate
// manager. Only the run's own wine prefix is touched.
class RootStoreEntry final
{
public:
    explicit RootStoreEntry(const QByteArray& der)
    {
        store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        if (store)
            CertAddEncodedCertificateToStore(
                store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added);
        // Written through at once, as Windows does (wine holds a registry
        // store's changes back until it is closed).
        if (added)
            CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~RootStoreEntry()
    {
        if (added && CertDeleteCertificateFromStore(added)) // frees `added` too
            CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        if (store)
            CertCloseStore(store, 0);
    }
    RootStoreEntry(const RootStoreEntry&) = delete;
    RootStoreEntry& operator=(const RootStoreEntry&) = delete;
    bool ok() const { return added != nullptr; }

private:
    HCERTSTORE store = nullptr;
    PCCERT_CONTEXT added = nullptr;
};

} // namespace

class TestSchannelTrust final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("OSTREL_TEST_FAKE_PORT").isEmpty())
            QSKIP("no fake providers (run through with_linux_fakes.sh)");
        rogue_ca = _der(_ca_file("rogue-ca.pem"));
        QVERIFY(!rogue_ca.isEmpty());
        set_https_timeouts_for_testing({20, 20});
        QFile empty(scratch.filePath(QStringLiteral("empty.pem")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }

    void cleanup() { qunsetenv("SSL_CERT_FILE"); }

    void file_adds_to_the_system_roots()
    {
        qputenv("SSL_CERT_FILE", _ca_file("ca.pem").toUtf8());
        QCOMPARE(_post(_url("OSTREL_TEST_FAKE_PORT")), QStringLiteral("ok"));
        // Trusted by neither the system nor the file.
        const QString refused = _post(_url("OSTREL_TEST_ROGUE_PORT"));
        QVERIFY2(refused.startsWith(QLatin1String("TLSError")), qPrintable(refused));
        {
            RootStoreEntry system_ca(rogue_ca);
            QVERIFY(system_ca.ok());
            // The system's own trust still holds beside the file's...
            QCOMPARE(_post(_url("OSTREL_TEST_ROGUE_PORT")), QStringLiteral("ok"));
            // ...and the file's beside the system's.
            QCOMPARE(_post(_url("OSTREL_TEST_FAKE_PORT")), QStringLiteral("ok"));
        }
        // Removed from the system, the CA is no longer trusted.
        QVERIFY(_post(_url("OSTREL_TEST_ROGUE_PORT")).startsWith(QLatin1String("TLSError")));
    }

    // Without a usable file Schannel verifies on its own against the system
    // store. (Wine's Schannel lets every certificate through on that path, so
    // only the acceptance can be seen here; the refusals are checked above,
    // where the chain is checked against the bundle.)
    void without_a_file_the_system_roots_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("unset") << QString();
        QTest::newRow("missing") << _ca_file("no-such.pem");
        QTest::newRow("empty") << scratch.filePath(QStringLiteral("empty.pem"));
    }
    void without_a_file_the_system_roots()
    {
        QFETCH(QString, file);
        if (!file.isEmpty())
            qputenv("SSL_CERT_FILE", file.toUtf8());
        RootStoreEntry system_ca(rogue_ca);
        QVERIFY(system_ca.ok());
        QCOMPARE(_post(_url("OSTREL_TEST_ROGUE_PORT")), QStringLiteral("ok"));
    }

    // The bundle handed to Schannel holds every system root as PEM.
    void system_roots_as_pem()
    {
        RootStoreEntry system_ca(rogue_ca);
        QVERIFY(system_ca.ok());
        const QByteArray pem = windows_system_roots_pem();
        QVERIFY(pem.contains(rogue_ca.toBase64().left(64)));
        QCOMPARE(pem.count("-----BEGIN CERTIFICATE-----"), pem.count("-----END CERTIFICATE-----"));
    }

private:
    QByteArray rogue_ca;
    QTemporaryDir scratch;
};

QTEST_GUILESS_MAIN(TestSchannelTrust)
#include "test_schannel_trust.moc"
