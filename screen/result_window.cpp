/*
 * Lays out the explain window and starts a conversation from a captured picture. A new capture is
 * archived if that is on, logged, wrapped as the first user message of a fresh history, and only
 * then handed to the worker, after the chat shows a waiting line and the window is marked busy.
 */
#include "screen/result_window.h"

#include "core/i18n.h"
#include "screen/media_archive.h"

#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ostrel {

ResultWindow::ResultWindow(const QString& provider_key, const QString& credential, AppConfig* shared_cfg)
    : ChatWindowBase(provider_key, credential, t("אוסטרל - הסבר"), shared_cfg)
{
    resize(500, 460);
    lay->addWidget(chat);
    lay->addLayout(input_row);
    lay->addLayout(bottom_row);
    lay->addWidget(credit);
    name_controls();
}

void ResultWindow::start_new(const QString& png_base64)
{
    start_new(png_base64.toLatin1());
}

void ResultWindow::start_new(const QByteArray& base64, const QByteArray& png)
{
    std::optional<QString> archived;
    // Checked before the call so that the Base64 is not decoded for nothing. Only a null PNG
    // triggers decoding; an empty but non-null one is passed on as it is.
    if (media_archive_on(*cfg))
        archived = save_media_bytes(*cfg, png.isNull() ? QByteArray::fromBase64(base64) : png,
                                    QStringLiteral("capture.png"));
    log_event(t("צילום"), archived ? *archived : t("צילום אזור מסך חדש"));

    // A new list: a worker still reading the old one keeps it to itself.
    Attachment capture{base64, QStringLiteral("image/png"), std::nullopt};
    history = std::make_shared<Conversation>();
    history->push_back(
        HistoryMessage{QStringLiteral("user"), FIRST_PROMPT(), std::vector<Attachment>{std::move(capture)}});

    chat->clear();
    append_line(t("חושב..."));
    set_busy(true);
    run_worker();
}

} // namespace ostrel
