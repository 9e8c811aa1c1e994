// ostrel_fake_provider: the local HTTPS fake AI provider as a program, for
// end-to-end tests of the real binary.
//
//   ostrel_fake_provider --port-file F --record-dir D --response-file R
//                        [--status N] [--fault MODE] [--port P]
//                        [--cert PEM --key KEY | --untrusted]
//
//   --port-file F      written (atomically) with the chosen port and a newline
//                      once the server listens; the port is also printed on
//                      stdout as "PORT <n>".
//   --record-dir D     every complete request is written as D/request-NNNN.json
//                      (NNNN from 0001): {"method", "path", "query",
//                      "headers": [[name, value], ...] in the order sent,
//                      "body": the body as text}; the exact body bytes also go
//                      to D/request-NNNN.body. Both are written atomically, the
//                      .body file first.
//   --response-file R  the body of every answer, read again for each request,
//                      so a test may change it between requests. A missing
//                      file is answered with status 500 and
//                      {"error":"fake provider: no response file"}.
//   --status N         the status of every answer (default 200).
//   --fault MODE       none (default), never_answer, half_body_then_close,
//                      drop_before_answer, huge_body, huge_body_unsized.
//   --port P           listen on P instead of a free port.
//   --cert/--key       the server certificate (default: server.pem/server.key
//                      from $OSTREL_TEST_CA_DIR, signed by its ca.pem, for
//                      127.0.0.1 and localhost); --untrusted uses rogue.pem.
//
// It listens on 127.0.0.1 only and runs until it is terminated. Clients trust
// $OSTREL_TEST_CA_DIR/ca.pem, e.g. through SSL_CERT_FILE.
#include "tests/support/fake_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>

using namespace ostrel::test;

namespace {

bool _write_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

std::string _text(const QByteArray& b)
{
    return QString::fromUtf8(b).toStdString();
}

QByteArray _record_json(const RecordedRequest& r)
{
    nlohmann::ordered_json j;
    j["method"] = _text(r.method);
    j["path"] = _text(r.path);
    j["query"] = _text(r.query);
    j["headers"] = nlohmann::ordered_json::array();
    for (const auto& h : r.headers)
        j["headers"].push_back({_text(h.first), _text(h.second)});
    j["body"] = _text(r.body);
    return QByteArray::fromStdString(j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n';
}

bool _fault(const QString& name, FakeFault* fault)
{
    static const std::pair<const char*, FakeFault> FAULTS[] = {
        {"none", FakeFault::none},
        {"never_answer", FakeFault::never_answer},
        {"half_body_then_close", FakeFault::half_body_then_close},
        {"drop_before_answer", FakeFault::drop_before_answer},
        {"huge_body", FakeFault::huge_body},
        {"huge_body_unsized", FakeFault::huge_body_unsized},
    };
    for (const auto& f : FAULTS) {
        if (name == QLatin1String(f.first)) {
            *fault = f.second;
            return true;
        }
    }
    return false;
}

int _usage(const QString& problem)
{
    std::fprintf(stderr, "ostrel_fake_provider: %s\n", problem.toLocal8Bit().constData());
    std::fprintf(stderr, "usage: ostrel_fake_provider --port-file F --record-dir D --response-file R "
                         "[--status N] [--fault MODE] [--port P] [--cert PEM --key KEY | --untrusted]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString port_file, record_dir, response_file;
    int status = 200;
    quint16 port = 0;
    FakeFault fault = FakeFault::none;
    FakeProvider::Options options = FakeProvider::trusted();

    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == QLatin1String("--untrusted")) {
            options = FakeProvider::untrusted();
            continue;
        }
        if (!has_value)
            return _usage(QStringLiteral("missing value after ") + a);
        const QString v = args[++i];
        if (a == QLatin1String("--port-file"))
            port_file = v;
        else if (a == QLatin1String("--record-dir"))
            record_dir = v;
        else if (a == QLatin1String("--response-file"))
            response_file = v;
        else if (a == QLatin1String("--status"))
            status = v.toInt();
        else if (a == QLatin1String("--port"))
            port = static_cast<quint16>(v.toUInt());
        else if (a == QLatin1String("--cert"))
            options.cert_file = v;
        else if (a == QLatin1String("--key"))
            options.key_file = v;
        else if (a == QLatin1String("--fault")) {
            if (!_fault(v, &fault))
                return _usage(QStringLiteral("unknown fault ") + v);
        } else
            return _usage(QStringLiteral("unknown option ") + a);
    }
    if (port_file.isEmpty() || record_dir.isEmpty() || response_file.isEmpty())
        return _usage(QStringLiteral("--port-file, --record-dir and --response-file are required"));
    if (!QDir().mkpath(record_dir))
        return _usage(QStringLiteral("cannot make ") + record_dir);

    FakeProvider fake(options);
    fake.set_responder([=](const RecordedRequest&) {
        QFile file(response_file);
        if (!file.open(QIODevice::ReadOnly))
            return FakeResponse{500, QByteArrayLiteral("{\"error\":\"fake provider: no response file\"}")};
        return FakeResponse{status, file.readAll(), QByteArrayLiteral("application/json"), fault};
    });
    auto counter = std::make_shared<std::atomic<int>>(0);
    fake.set_observer([=](const RecordedRequest& r) {
        const QString stem = record_dir + QStringLiteral("/request-") +
                             QStringLiteral("%1").arg(++*counter, 4, 10, QLatin1Char('0'));
        _write_atomically(stem + QStringLiteral(".body"), r.body);
        _write_atomically(stem + QStringLiteral(".json"), _record_json(r));
    });

    QString error;
    if (!fake.start(&error, port))
        return _usage(QStringLiteral("cannot listen: ") + error);
    if (!_write_atomically(port_file, QByteArray::number(fake.port()) + '\n'))
        return _usage(QStringLiteral("cannot write ") + port_file);
    std::printf("PORT %u\n", static_cast<unsigned>(fake.port()));
    std::fflush(stdout);
    return app.exec();
}
