#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

// One attached image or PDF. `data` is the file's bytes in base64 (standard
// alphabet, "=" padding, no line breaks); QByteArray keeps copies cheap, since
// a conversation may carry many megabytes of it.
struct Attachment
{
    QByteArray data;
    QString mime;
    std::optional<QString> name; // display name of a collected file
};

// One entry of a conversation. An absent "images" and an empty list both
// mean no attachments; the relay receives the record exactly as it is, so the
// difference is kept.
struct HistoryMessage
{
    QString role; // "user" or "assistant"
    QString text;
    std::optional<std::vector<Attachment>> images;
};

using Conversation = std::vector<HistoryMessage>;

// A conversation is shared between its window and the running worker; the
// worker keeps it alive until it ends.
using ConversationPtr = std::shared_ptr<Conversation>;

} // namespace ostrel
