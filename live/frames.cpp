/*
 * Prepares one watch frame for the model and keeps the conversation around it small. A grab is
 * checked, shrunk when too wide and written as JPEG in memory. The history is cut in place, first
 * by entries and then by pictures, and answers are compared with the silence markers. The
 * functions share no state; the caller trims after it has added the frame's entry.
 */
#include "live/frames.h"

#include "core/i18n.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <vector>

namespace ostrel {

EncodedFrame encode_frame(const RegionPixels& pixels)
{
    EncodedFrame out;
    // QImage reads width * 3 * height bytes without a check of its own, so a short buffer must
    // stop here. The product is taken in 64 bits: 1920 x 1080 needs 6220800 bytes.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgb.size() < qint64(pixels.width) * pixels.height * 3) {
        out.error = QStringLiteral("The picture is empty.");
        return out;
    }
    // Over the grabbed bytes, read-only: no copy of a picture that may be
    // many megabytes, and `pixels` outlives the image.
    QImage image(reinterpret_cast<const uchar*>(pixels.rgb.constData()), pixels.width, pixels.height,
                 pixels.width * 3, QImage::Format_RGB888);
    // The height follows the ratio: 2048 x 1000 becomes 1024 x 500.
    if (image.width() > LIVE_MAX_WIDTH)
        image = image.scaledToWidth(LIVE_MAX_WIDTH, Qt::SmoothTransformation);

    QBuffer buffer(&out.jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(LIVE_JPEG_QUALITY);
    if (!writer.write(image)) {
        // An empty jpeg is how the caller recognises failure, so partly written bytes must go.
        out.jpeg.clear();
        out.error = writer.errorString();
    }
    return out;
}

QString frame_suffix(int number)
{
    return QStringLiteral("live_%1.jpg").arg(number, 4, 10, QLatin1Char('0'));
}

void trim_history(Conversation& history)
{
    if (history.size() > size_t(LIVE_MAX_ENTRIES)) {
        // With 15 entries the tail is 12, so only index 2 is erased.
        const auto tail = LIVE_MAX_ENTRIES - LIVE_KEEP_HEAD;
        history.erase(history.begin() + LIVE_KEEP_HEAD, history.end() - tail);
    }

    // These pointers stay valid because nothing is inserted or erased after this point.
    std::vector<HistoryMessage*> pictured;
    for (HistoryMessage& entry : history)
        if (entry.images && !entry.images->empty())
            pictured.push_back(&entry);
    if (pictured.size() <= size_t(LIVE_KEEP_PICTURES))
        return;

    const QString mark = t("(פריים ישן הוסר)");
    const QString appended = t(" (פריים ישן הוסר)");
    for (size_t i = 0; i + LIVE_KEEP_PICTURES < pictured.size(); ++i) {
        HistoryMessage& entry = *pictured[i];
        entry.images.reset();
        if (!entry.text.contains(mark))
            entry.text += appended;
    }
}

bool is_silence(const QString& answer)
{
    static const QStringList HEBREW = {QStringLiteral("[שקט]"), QStringLiteral("שקט"),
                                       QStringLiteral("[silent]"), QStringLiteral("silent"),
                                       QStringLiteral("[Silent]")};
    static const QStringList ENGLISH = {QStringLiteral("[silent]"), QStringLiteral("silent"),
                                        QStringLiteral("[Silent]")};
    // Hebrew unless English, as t() treats any other language.
    const QStringList& markers = LANG() == QLatin1String("en") ? ENGLISH : HEBREW;
    return markers.contains(answer.trimmed(), Qt::CaseSensitive);
}

} // namespace ostrel
