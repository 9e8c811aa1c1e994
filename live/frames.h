#pragma once

#include "ai/history_message.h"
#include "platform/screen_grab.h"

#include <QByteArray>
#include <QString>

namespace ostrel {

inline constexpr int LIVE_MAX_WIDTH = 1024;
inline constexpr int LIVE_JPEG_QUALITY = 75;
// After a frame is added the conversation keeps at most this many entries,
// as its first LIVE_KEEP_HEAD and its latest entries, and pictures on the
// latest LIVE_KEEP_PICTURES entries that carry one.
inline constexpr int LIVE_MAX_ENTRIES = 14;
inline constexpr int LIVE_KEEP_HEAD = 2;
inline constexpr int LIVE_KEEP_PICTURES = 3;

// The grabbed picture as a JPEG frame: scaled smoothly to LIVE_MAX_WIDTH when
// it is wider (never otherwise, whatever its height), quality
// LIVE_JPEG_QUALITY through Qt's writer. The pixels are read where they lie.
struct EncodedFrame
{
    QByteArray jpeg;
    QString error; // why there is no JPEG (a writer missing from the installation, say)
};
EncodedFrame encode_frame(const RegionPixels& pixels);

// The archive name of frame `number`: live_0007.jpg, live_12345.jpg.
QString frame_suffix(int number);

// Cuts the conversation to its first two and last twelve entries when it is
// longer than fourteen, and takes the pictures off every entry but the last
// three that carry one, marking each such text once. In place.
void trim_history(Conversation& history);

// Whether an answer is only the silence marker, in the active language.
bool is_silence(const QString& answer);

} // namespace ostrel
