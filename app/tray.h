#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace ostrel {

inline constexpr int TRAY_ICON_SIZE = 32;
inline constexpr int TRAY_LETTER_POINTS = 16;
inline constexpr int TRAY_RETRY_MAX_WAIT_MS = 10 * 60 * 1000;

// A square of the fill colour with the letter centred in white, in `font`
// made bold at TRAY_LETTER_POINTS.
QImage _draw_tray_image(const QColor& fill, const QString& letter, QFont font);

// The tray icon and its menu. It only turns clicks and menu entries into
// signals; the controller decides what they do, and windows never reach it.
class Tray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Tray)

public:
    explicit Tray(QObject* parent);
    ~Tray() override;

    void set_state(const QIcon& image, const QString& tooltip);

    // Shows the icon. A desktop may start its tray after us: until it is there
    // the icon is offered again on a timer that backs off (each wait twice the
    // one before) and gives up after retry_limit tries, so an idle program
    // without a tray soon stops waking up.
    void show();
    void hide();
    bool is_visible() const;
    bool is_retrying() const;

    void show_message(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon kind,
                      int msecs);

    QSystemTrayIcon* icon = nullptr;
    // Parentless (a tray menu belongs to no window); owned here.
    std::unique_ptr<QMenu> menu;
    QAction* capture_action = nullptr;
    QAction* files_action = nullptr;
    QAction* live_action = nullptr;
    QAction* settings_action = nullptr;
    QAction* quit_action = nullptr;

    // Injectable for tests: whether the desktop offers a tray now, and the
    // pacing of the retries while it does not (1 s, 2 s, 4 s ... about four
    // minutes in all).
    std::function<bool()> tray_available;
    int retry_interval_ms = 1000;
    int retry_limit = 8;

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void capture_requested();
    void files_requested();
    void live_requested();
    void settings_requested();
    void quit_requested();
    // Every balloon, also where the platform cannot show one.
    void message_shown(const QString& title, const QString& text, int msecs);

private:
    void _retry_show();

    QTimer retry;
    int retries = 0;
};

} // namespace ostrel
