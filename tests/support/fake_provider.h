#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

namespace ostrel::test {

// How the fake answers one request.
enum class FakeFault
{
    none,                 // the canned status and body
    never_answer,         // reads the request, then stays silent with the connection open
    half_body_then_close, // announces the whole body, sends half of it and closes
    drop_before_answer,   // reads the request and drops the connection without a byte
    huge_body,            // announces and streams 80 MB
    huge_body_unsized,    // streams 80 MB without a length, until the client goes
};

struct FakeResponse
{
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    FakeFault fault = FakeFault::none;
};

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;                              // without the query
    QByteArray query;                             // after "?", as sent
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, names as sent
    QByteArray body;

    // The value of the first header of that name (case-insensitive), or null.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
};

// A local HTTPS server on 127.0.0.1 that records every request and answers
// from a canned response. It runs on a thread of its own, so a test may call
// a blocking client on its main thread.
class FakeProvider final
{
public:
    struct Options
    {
        QString cert_file;
        QString key_file;
    };
    // server.pem / rogue.pem from $OSTREL_TEST_CA_DIR.
    static Options trusted();
    static Options untrusted();

    explicit FakeProvider(Options options = trusted());
    ~FakeProvider();
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    // Listens on 127.0.0.1 at `port` (0: any free port).
    bool start(QString* error = nullptr, quint16 port = 0);
    quint16 port() const;
    QString base_url() const; // "https://127.0.0.1:<port>"

    void set_response(const FakeResponse& response);
    // Decides the answer per request (overrides set_response); runs on the
    // server thread and may block to hold an answer back.
    void set_responder(std::function<FakeResponse(const RecordedRequest&)> responder);
    // Called on the server's thread for every complete request.
    void set_observer(std::function<void(const RecordedRequest&)> observer);

    QList<RecordedRequest> requests() const;
    int request_count() const;
    int connection_count() const; // TCP connections accepted
    void clear();

    struct State;

private:
    struct Runtime;
    Options options;
    std::shared_ptr<State> state;
    std::unique_ptr<Runtime> runtime;
};

// The trusted test CA's bundle, for SSL_CERT_FILE.
QString test_ca_file();

// Points the providers behind these base-address variables
// ("OSTREL_GEMINI_BASE_URL", ...) at the fake, and trusts the test CA the way
// users add a corporate CA: through SSL_CERT_FILE. A proxy from the
// surroundings must not carry requests meant for the fake.
void point_at(const FakeProvider& fake, std::initializer_list<const char*> base_url_vars);

} // namespace ostrel::test
