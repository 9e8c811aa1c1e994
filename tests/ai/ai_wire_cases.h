#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ostrel::test {

extern const QString WIRE_KEY;

// What one provider's request and success answer look like on the wire.
struct WireCase
{
    const char* provider;
    const char* path;
    const char* query;
    QList<QPair<QByteArray, QByteArray>> headers;
    const char* success;
    const char* schema; // empty: the relay has none
    const char* request_def;
    const char* success_def;
};

WireCase wire_case(const QString& provider);

// The canonical compact body the provider must receive for the explain or
// the files conversation of ai_fixtures.h, payloads filled in.
QByteArray expected_body(const QString& provider, const QString& conversation);

} // namespace ostrel::test
