#pragma once

#include "screen/chat_window_base.h"

namespace ostrel {

// The explain window: a capture, its explanation and follow-up questions.
class ResultWindow final : public ChatWindowBase
{
    Q_OBJECT
    Q_DISABLE_COPY(ResultWindow)

public:
    ResultWindow(const QString& provider, const QString& api_key, AppConfig* cfg = nullptr);

    // Archives and logs the capture (when those options are on) and starts the
    // first request with a fresh conversation.
    void start_new(const QString& png_base64);
    // The same for a capture already in hand: the Base64 bytes go into the
    // conversation as they are, and the PNG (decoded from them when not
    // given) is only needed when the archive is on.
    void start_new(const QByteArray& png_base64, const QByteArray& png = {});
};

} // namespace ostrel
