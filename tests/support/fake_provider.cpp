/*
 * Runs an HTTPS server inside the test process, on a thread of its own, and lets the test script
 * its answers and look at what clients sent. start() creates the Server and has it listen; the
 * Server wraps each accepted descriptor in a QSslSocket and gives it to a Connection, which reads
 * one request, records it and sends the answer or the chosen fault. The test's thread and the
 * server's thread meet in State, under its mutex. Listening and destruction are sent to the server
 * thread and waited for, because Qt's sockets belong to the thread they live in.
 */
#include "tests/support/fake_provider.h"

#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <utility>

namespace ostrel::test {

// A missing name gives a null array, which _parse_head relies on: without Content-Length the
// length converts to 0 and no body is awaited.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordedRequest::has_header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Shared by the FakeProvider, the Server and each Connection, and freed with the last of them. The
// mutex guards the other fields, since the test's thread sets and reads them while the server
// thread answers.
struct FakeProvider::State
{
    mutable QMutex mutex;
    QList<RecordedRequest> requests;
    int connections = 0;
    FakeResponse response{200, QByteArrayLiteral("{}")};
    std::function<FakeResponse(const RecordedRequest&)> responder;
    std::function<void(const RecordedRequest&)> observer;
};

namespace {

constexpr qint64 HUGE_BODY_BYTES = qint64(80) * 1024 * 1024;
constexpr qint64 STREAM_CHUNK = 1024 * 1024;

QByteArray _reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One accepted connection: reads one request, records it, answers it.
class Connection final : public QObject
{
public:
    // The Connection is a child of its socket, so the deleteLater on disconnect frees both.
    Connection(QSslSocket* socket_, std::shared_ptr<FakeProvider::State> state_)
        : QObject(socket_), socket(socket_), state(std::move(state_))
    {
        QObject::connect(socket, &QSslSocket::readyRead, this, [this] { _read(); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // The plain buffer is encrypted at once; it is the encrypted one that
        // drains as the client reads.
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { _stream(); });
        QObject::connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket,
                         [](const QList<QSslError>&) {});
    }

private:
    void _read()
    {
        // One request per connection: whatever arrives after it is ignored, in keeping with the
        // "Connection: close" of the answer.
        if (answered)
            return;
        buffer += socket->readAll();
        // A request may come in pieces, so bytes gather in buffer until the blank line is there.
        // head_size counts the head with its four closing bytes: for "GET / HTTP/1.1", "Host: x"
        // and the blank line, end is 23 and head_size 27.
        if (head_size < 0) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            head_size = end + 4;
            _parse_head(buffer.left(end));
            // A client that sent Expect may wait for this interim line before it sends the body;
            // it is skipped when the whole body is already here.
            if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
                buffer.size() - head_size < content_length)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (buffer.size() - head_size < content_length)
            return;
        request.body = buffer.mid(head_size, static_cast<int>(content_length));
        buffer.clear();
        answered = true;
        _answer();
    }

    void _parse_head(const QByteArray& head)
    {
        // value() gives an empty array for a missing part, so a malformed start line leaves fields
        // empty. From "GET /v1/x?key=1 HTTP/1.1" come the path /v1/x and the query key=1.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        const QByteArray target = start.value(1);
        const int q = target.indexOf('?');
        request.path = q < 0 ? target : target.left(q);
        request.query = q < 0 ? QByteArray() : target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        content_length = request.header("Content-Length").toLongLong();
    }

    void _answer()
    {
        FakeResponse response;
        std::function<FakeResponse(const RecordedRequest&)> responder;
        std::function<void(const RecordedRequest&)> observer;
        {
            // Recorded before any byte of the answer goes out, so a client that has its answer
            // finds its request in requests(). The copies let the test call the setters while a
            // responder is still blocking.
            QMutexLocker lock(&state->mutex);
            state->requests.append(request);
            observer = state->observer;
            responder = state->responder;
            response = state->response;
        }
        // Outside the lock: a test's responder may hold the answer back.
        if (responder)
            response = responder(request);
        if (observer)
            observer(request);

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + _reason(response.status) +
                          "\r\nContent-Type: " + response.content_type + "\r\nConnection: close\r\n";
        switch (response.fault) {
        case FakeFault::none:
            socket->write(head + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" +
                          response.body);
            socket->disconnectFromHost();
            return;
        case FakeFault::never_answer:
            return;
        case FakeFault::drop_before_answer:
            socket->abort();
            return;
        // A 10-byte body is announced as 10 but sent as 5, so the client sees the connection close
        // too early.
        case FakeFault::half_body_then_close:
            socket->write(head + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" +
                          response.body.left(response.body.size() / 2));
            socket->disconnectFromHost();
            return;
        case FakeFault::huge_body:
            socket->write(head + "Content-Length: " + QByteArray::number(HUGE_BODY_BYTES) + "\r\n\r\n");
            break;
        case FakeFault::huge_body_unsized:
            socket->write(head + "\r\n");
            break;
        }
        streaming = true;
        socket->write("{\"text\":\"");
        // The opening {"text":" is 9 bytes long; taking them off keeps the total equal to the
        // announced length.
        stream_left = HUGE_BODY_BYTES - 9;
        _stream();
    }

    // Keeps a little queued while the client reads; never holds 80 MB.
    void _stream()
    {
        // encryptedBytesWritten also fires for the handshake and for ordinary answers; without
        // this test, a stream_left of 0 would close those connections.
        if (!streaming)
            return;
        // Adds chunks of up to 1 MiB while less than 2 MiB wait, so about 3 MiB are queued at
        // most. As the queue drains, the signal calls this again.
        while (stream_left > 0 &&
               socket->encryptedBytesToWrite() + socket->bytesToWrite() < 2 * STREAM_CHUNK) {
            const qint64 n = qMin(stream_left, STREAM_CHUNK);
            socket->write(QByteArray(static_cast<int>(n), 'a'));
            stream_left -= n;
        }
        if (stream_left == 0) {
            streaming = false;
            socket->disconnectFromHost();
        }
    }

    QSslSocket* socket;
    std::shared_ptr<FakeProvider::State> state;
    QByteArray buffer;
    RecordedRequest request;
    int head_size = -1;
    qint64 content_length = 0;
    bool answered = false;
    bool streaming = false;
    qint64 stream_left = 0;
};

class Server final : public QTcpServer
{
public:
    Server(std::shared_ptr<FakeProvider::State> state_, QSslCertificate cert_, QSslKey key_)
        : state(std::move(state_)), cert(std::move(cert_)), key(std::move(key_))
    {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        {
            QMutexLocker lock(&state->mutex);
            // Counted before the TLS handshake, so a client that refuses the certificate adds a
            // connection but no request.
            ++state->connections;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(config);
        new Connection(socket, state);
        socket->startServerEncryption();
    }

private:
    std::shared_ptr<FakeProvider::State> state;
    QSslCertificate cert;
    QSslKey key;
};

QByteArray _read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// bound_port is a copy taken in start(), so port() need not touch the server from another thread.
struct FakeProvider::Runtime
{
    QThread thread;
    Server* server = nullptr;
    quint16 bound_port = 0;
};

namespace {
QString _ca_dir()
{
    return qEnvironmentVariable("OSTREL_TEST_CA_DIR");
}
} // namespace

QString test_ca_file()
{
    return _ca_dir() + QStringLiteral("/ca.pem");
}

// Call it after start(): before that the port is still 0. The variables are set for the whole
// process and stay set.
void point_at(const FakeProvider& fake, std::initializer_list<const char*> base_url_vars)
{
    const QByteArray base = fake.base_url().toUtf8();
    for (const char* var : base_url_vars)
        qputenv(var, base);
    qputenv("SSL_CERT_FILE", QFile::encodeName(test_ca_file()));
    qputenv("no_proxy", "127.0.0.1,localhost");
}

FakeProvider::Options FakeProvider::trusted()
{
    return {_ca_dir() + QStringLiteral("/server.pem"), _ca_dir() + QStringLiteral("/server.key")};
}

FakeProvider::Options FakeProvider::untrusted()
{
    return {_ca_dir() + QStringLiteral("/rogue.pem"), _ca_dir() + QStringLiteral("/rogue.key")};
}

FakeProvider::FakeProvider(Options options_)
    : options(std::move(options_)), state(std::make_shared<State>()), runtime(std::make_unique<Runtime>())
{}

FakeProvider::~FakeProvider()
{
    // The server is deleted on its own thread while the event loop still runs; after quit() the
    // blocking call would never return. A responder that holds an answer back holds this up too,
    // so release it first. Without a server the thread was never started.
    if (runtime->server) {
        Server* server = runtime->server;
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        runtime->thread.quit();
        runtime->thread.wait();
    }
}

bool FakeProvider::start(QString* error, quint16 port)
{
    const QSslCertificate cert(_read(options.cert_file), QSsl::Pem);
    const QSslKey key(_read(options.key_file), QSsl::Rsa, QSsl::Pem);
    if (cert.isNull() || key.isNull()) {
        if (error)
            *error = QStringLiteral("cannot read the certificate or key: ") + options.cert_file;
        return false;
    }
    Runtime& rt = *runtime;
    rt.server = new Server(state, cert, key);
    rt.server->moveToThread(&rt.thread);
    rt.thread.start();
    bool ok = false;
    Server* server = rt.server;
    quint16 bound = 0;
    // The thread must already run, or this call would wait for ever. Because it waits, the lambda
    // may write to ok and bound by reference, and the real port is known on return even when 0 was
    // asked for.
    QMetaObject::invokeMethod(
        server,
        [server, port, &ok, &bound] {
            ok = server->listen(QHostAddress::LocalHost, port);
            bound = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    rt.bound_port = bound;
    if (!ok && error)
        *error = server->errorString();
    return ok;
}

quint16 FakeProvider::port() const
{
    return runtime->bound_port;
}

QString FakeProvider::base_url() const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(port());
}

void FakeProvider::set_response(const FakeResponse& response)
{
    QMutexLocker lock(&state->mutex);
    state->response = response;
}

// An empty function turns the responder off, and the canned response applies again.
void FakeProvider::set_responder(std::function<FakeResponse(const RecordedRequest&)> responder)
{
    QMutexLocker lock(&state->mutex);
    state->responder = std::move(responder);
}

void FakeProvider::set_observer(std::function<void(const RecordedRequest&)> observer)
{
    QMutexLocker lock(&state->mutex);
    state->observer = std::move(observer);
}

QList<RecordedRequest> FakeProvider::requests() const
{
    QMutexLocker lock(&state->mutex);
    return state->requests;
}

int FakeProvider::request_count() const
{
    QMutexLocker lock(&state->mutex);
    return state->requests.size();
}

int FakeProvider::connection_count() const
{
    QMutexLocker lock(&state->mutex);
    return state->connections;
}

// Forgets what was recorded; the response, responder and observer stay in place.
void FakeProvider::clear()
{
    QMutexLocker lock(&state->mutex);
    state->requests.clear();
    state->connections = 0;
}

} // namespace ostrel::test
