#pragma once

#include "ai/history_message.h"
#include "tests/support/fake_provider.h"

#include <QByteArray>
#include <QString>

namespace ostrel::test {

// Small but real base64 payloads (valid RFC 4648, so the schemas' byte
// formats hold).
inline QByteArray png64()
{
    return QByteArrayLiteral(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
}
inline QByteArray jpeg64()
{
    return QByteArrayLiteral("/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U");
}
inline QByteArray pdf64()
{
    return QByteArrayLiteral("JVBERi0xLjQKJcOkw7zDtsOfCjEgMCBvYmoKPDwvVHlwZS9DYXRhbG9nPj4KZW5kb2JqCg==");
}

inline Attachment attachment(const QByteArray& data, const char* mime, const char* name = nullptr)
{
    Attachment a{data, QString::fromLatin1(mime), std::nullopt};
    if (name)
        a.name = QString::fromUtf8(name);
    return a;
}

inline HistoryMessage user(const QString& text, std::optional<std::vector<Attachment>> images = std::nullopt)
{
    return HistoryMessage{QStringLiteral("user"), text, std::move(images)};
}

inline HistoryMessage assistant(const QString& text)
{
    return HistoryMessage{QStringLiteral("assistant"), text, std::nullopt};
}

// One PNG with the explain prompt, an answer, a follow-up question. The texts
// carry Hebrew, a quote, a backslash and a line break, so escaping shows.
inline Conversation explain_conversation()
{
    return {user(QStringLiteral("הסבר בפשטות מה רואים בתמונה \"הזאת\"."),
                 std::vector<Attachment>{attachment(png64(), "image/png")}),
            assistant(QStringLiteral("זו תיבת דו-שיח.\nהיא שואלת C:\\temp")),
            user(QStringLiteral("ומה הכפתור השני עושה?"))};
}

// The files window's first question: a PDF and a JPEG.
inline Conversation files_conversation()
{
    return {user(
        QStringLiteral("קבצים:\n\nמה כתוב בחוזה?\n"),
        std::vector<Attachment>{attachment(pdf64(), "application/pdf"), attachment(jpeg64(), "image/jpeg")})};
}

// Points every provider at the fake.
inline void point_providers_at(const FakeProvider& fake)
{
    point_at(fake, {"OSTREL_CLAUDE_BASE_URL", "OSTREL_GPT_BASE_URL", "OSTREL_GEMINI_BASE_URL",
                    "OSTREL_RELAY_BASE_URL"});
}

} // namespace ostrel::test
