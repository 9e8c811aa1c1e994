/*
 * Puts the program's icon and menu in the system tray and passes clicks on as signals; no action
 * is carried out here. The constructor wires the menu entries and the icon's activation straight
 * to those signals. show() asks for the icon at once and, where no tray is there yet, arms a
 * single-shot timer whose handler either offers the icon again or arms a longer wait. hide() ends
 * that cycle.
 */
#include "app/tray.h"

#include "core/i18n.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace ostrel {

QImage _draw_tray_image(const QColor& fill, const QString& letter, QFont font)
{
    QImage image(TRAY_ICON_SIZE, TRAY_ICON_SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    font.setBold(true);
    font.setPointSize(TRAY_LETTER_POINTS);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, letter);
    painter.end();
    return image;
}

Tray::Tray(QObject* parent)
    : QObject(parent), icon(new QSystemTrayIcon(this)), menu(std::make_unique<QMenu>()),
      tray_available(&QSystemTrayIcon::isSystemTrayAvailable)
{
    menu->setLayoutDirection(layout_direction());
    capture_action = menu->addAction(t("בחר אזור עכשיו"));
    files_action = menu->addAction(t("שאל על קבצים"));
    live_action = menu->addAction(t("מעקב חי (Live)"));
    settings_action = menu->addAction(t("הגדרות"));
    menu->addSeparator();
    quit_action = menu->addAction(t("יציאה"));

    connect(capture_action, &QAction::triggered, this, &Tray::capture_requested);
    connect(files_action, &QAction::triggered, this, &Tray::files_requested);
    connect(live_action, &QAction::triggered, this, &Tray::live_requested);
    connect(settings_action, &QAction::triggered, this, &Tray::settings_requested);
    connect(quit_action, &QAction::triggered, this, &Tray::quit_requested);

    icon->setContextMenu(menu.get());
    connect(icon, &QSystemTrayIcon::activated, this, &Tray::activated);

    // Each timeout has to arm the next wait itself, so is_retrying() turns false on its own once
    // the last try is spent.
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, this, &Tray::_retry_show);
}

// Members are destroyed before the QObject base deletes its children, so without the explicit
// delete the menu would be gone while the icon still pointed at it.
Tray::~Tray()
{
    // The icon goes first: it still refers to the menu.
    delete icon;
    icon = nullptr;
}

void Tray::set_state(const QIcon& image, const QString& tooltip)
{
    icon->setIcon(image);
    icon->setToolTip(tooltip);
}

void Tray::show()
{
    icon->show();
    if (tray_available())
        return;
    retries = 0;
    retry.start(retry_interval_ms);
}

void Tray::_retry_show()
{
    if (!icon->isVisible()) {
        // Hidden in the meantime (the program is ending): nothing to offer.
        retry.stop();
        return;
    }
    if (tray_available()) {
        retry.stop();
        // Offer the icon anew now that a tray is there to embed it.
        icon->hide();
        icon->show();
        return;
    }
    // interval() still holds the wait that just ended. With the defaults the waits run 1, 2, 4 ...
    // 128 s; the eighth timeout brings retries to 8, so nothing more is armed after 255 s.
    if (++retries < retry_limit)
        retry.start(std::min(retry.interval() * 2, TRAY_RETRY_MAX_WAIT_MS));
}

void Tray::hide()
{
    retry.stop();
    icon->hide();
}

bool Tray::is_visible() const
{
    return icon->isVisible();
}

bool Tray::is_retrying() const
{
    return retry.isActive();
}

void Tray::show_message(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon kind,
                        int msecs)
{
    icon->showMessage(title, text, kind, msecs);
    Q_EMIT message_shown(title, text, msecs);
}

} // namespace ostrel
