// The system proxy: with https_proxy set, a request goes through an HTTP
// CONNECT proxy that learns only the host and port, while the TLS inside
// still runs between us and the provider and is verified end to end; a host
// named in no_proxy goes direct.
#include "ai/ai_failure.h"
#include "ai/ask_ai.h"
#include "tests/ai/ai_fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QByteArray CLAUDE_ANSWER = R"({"content":[{"type":"text","text":"through the proxy"}]})";

} // namespace

class TestAiProxy final : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QProcess proxy;
    QString proxy_url;

    QList<QJsonObject> tunnels() const
    {
        QFile log(dir.filePath(QStringLiteral("proxy.log")));
        QList<QJsonObject> out;
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }

    QString ask(const QString& base_url)
    {
        qputenv("OSTREL_CLAUDE_BASE_URL", base_url.toUtf8());
        try {
            return ask_ai(QStringLiteral("claude"), QStringLiteral("proxy-test-key"),
                          {user(QStringLiteral("hi"))});
        } catch (const AIFailure& failure) {
            return QStringLiteral("failure ") + QString::fromStdString(failure.kind());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("python3 is not installed: it runs the proxy");
        QVERIFY(dir.isValid());
        proxy.start(QStringLiteral("python3"),
                    {QFINDTESTDATA("connect_proxy.py"), dir.filePath(QStringLiteral("proxy.log"))});
        QVERIFY(proxy.waitForReadyRead(10000));
        const int port = proxy.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        proxy_url = QStringLiteral("http://127.0.0.1:%1").arg(port);
        qputenv("SSL_CERT_FILE", test_ca_file().toUtf8());
        for (const char* name : {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            qunsetenv(name);
    }

    void cleanupTestCase()
    {
        proxy.kill();
        proxy.waitForFinished();
    }

    void request_goes_through_the_proxy()
    {
        FakeProvider fake;
        QVERIFY(fake.start());
        fake.set_response({200, CLAUDE_ANSWER});
        qputenv("https_proxy", proxy_url.toUtf8());
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");

        QCOMPARE(ask(fake.base_url()), QStringLiteral("through the proxy"));
        QCOMPARE(fake.request_count(), 1);
        QTRY_COMPARE(tunnels().size(), 1);
        const QJsonObject tunnel = tunnels().constFirst();
        QCOMPARE(tunnel.value(QStringLiteral("connect")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(fake.port()));
        // What follows the CONNECT is a TLS handshake record, never the request.
        const QByteArray inside =
            QByteArray::fromHex(tunnel.value(QStringLiteral("tunnel_start")).toString().toLatin1());
        QVERIFY(inside.startsWith("\x16\x03"));
        QVERIFY(!inside.contains("/v1/messages"));
        QVERIFY(!inside.contains("proxy-test-key"));
    }

    void certificate_still_checked_behind_the_proxy()
    {
        FakeProvider rogue(FakeProvider::untrusted());
        QVERIFY(rogue.start());
        rogue.set_response({200, CLAUDE_ANSWER});
        qputenv("https_proxy", proxy_url.toUtf8());
        qunsetenv("no_proxy");
        const int before = tunnels().size();

        QCOMPARE(ask(rogue.base_url()), QStringLiteral("failure TLSError"));
        QCOMPARE(rogue.request_count(), 0);
        QTRY_COMPARE(tunnels().size(), before + 1);
    }

    void no_proxy_goes_direct()
    {
        FakeProvider fake;
        QVERIFY(fake.start());
        fake.set_response({200, CLAUDE_ANSWER});
        qputenv("https_proxy", proxy_url.toUtf8());
        qputenv("no_proxy", "127.0.0.1");
        const int before = tunnels().size();

        QCOMPARE(ask(fake.base_url()), QStringLiteral("through the proxy"));
        QCOMPARE(fake.request_count(), 1);
        QTest::qWait(200);
        QCOMPARE(tunnels().size(), before);
    }
};

QTEST_GUILESS_MAIN(TestAiProxy)
#include "test_ai_proxy.moc"
