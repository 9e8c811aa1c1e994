/*
 * Opens files and folders through Qt, and shows a file in its folder over the session D-Bus when a
 * file manager is offered there. Both paths fall back on the same opener, which returns an empty
 * text for success and a message for the user otherwise.
 */
#include "platform/freedesktop/shell_freedesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ostrel {

namespace {

// Qt's desktop services say only whether a launcher could be started.
QString _open(const QString& path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return {};
    return QStringLiteral("No program for opening files was found (xdg-open is not installed).");
}

bool _file_manager_offered(QDBusConnection& bus)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    const QString service = QLatin1String(FILE_MANAGER_SERVICE);
    // A file manager need not be running: the bus can start an activatable one when the call
    // arrives.
    if (daemon->isServiceRegistered(service))
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

} // namespace

QString FreedesktopShell::open_file(const QString& path)
{
    return _open(path);
}

QString FreedesktopShell::show_in_folder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !_file_manager_offered(bus))
        return _open(folder);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(FILE_MANAGER_SERVICE), QLatin1String(FILE_MANAGER_PATH),
                                       QLatin1String(FILE_MANAGER_INTERFACE), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, so the path is percent-encoded: a blank becomes %20. The second
    // argument is the startup id, left empty.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Starting a file manager can take seconds; the window must not freeze
    // meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, SHOW_ITEMS_TIMEOUT_MS));
    // The folder is captured by value because the answer arrives after this method has returned.
    // The watcher has no parent and releases itself with deleteLater, as it is still emitting its
    // signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             _open(folder);
                         w->deleteLater();
                     });
    // Empty here means the request was sent, not that the folder is already showing.
    return {};
}

std::unique_ptr<Shell> make_shell()
{
    return std::make_unique<FreedesktopShell>();
}

} // namespace ostrel
