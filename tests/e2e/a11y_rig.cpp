/*
 * Lets the end-to-end tests see the running program as a screen reader would, over a D-Bus daemon
 * of their own. AccessibilityBus::start() launches the daemon, publishes its address on the X root
 * window and connects an A11y reader; stop() takes these down again. The reader finds the program
 * with application() and walks down through children(), where a Node is a bus name plus an object
 * path. Its calls block for up to five seconds each, and name(), children() and extents() give an
 * empty value when no usable reply comes.
 */
#include "tests/e2e/a11y_rig.h"

#include "tests/e2e/e2e_rig.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ostrel::e2e {

namespace {

// Qt keeps connections in a process-wide list under their names. Two A11y objects alive together
// would share this one, and the first to be destroyed would close it for both.
const QString CONNECTION = QStringLiteral("ostrel-e2e-a11y-rig");

} // namespace

// An empty value deletes the property instead of storing an empty one. Without a reachable X
// display the call does nothing and reports nothing.
void set_root_property(const char* name, const QByteArray& value)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const Atom atom = XInternAtom(display, name, False);
    if (value.isEmpty())
        XDeleteProperty(display, DefaultRootWindow(display), atom);
    else
        XChangeProperty(display, DefaultRootWindow(display), atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.constData()), value.size());
    // Waits until the server has handled the request, so the property is in place when the
    // function returns.
    XSync(display, False);
    XCloseDisplay(display);
}

A11y::A11y(const QString& address) : bus(QDBusConnection::connectToBus(address, CONNECTION))
{}

A11y::~A11y()
{
    QDBusConnection::disconnectFromBus(CONNECTION);
}

std::optional<Node> A11y::application()
{
    const QStringList names = bus.interface()->registeredServiceNames().value();
    // Only unique names, which start with a colon, are asked, as a program may own well-known
    // names as well. The reader's own connection is left out, and the first one whose root object
    // is named "ostrel" wins.
    for (const QString& service : names)
        if (service.startsWith(QLatin1Char(':')) && service != bus.baseService() &&
            name({service, QStringLiteral("/org/a11y/atspi/accessible/root")}) == QLatin1String("ostrel"))
            return Node{service, QStringLiteral("/org/a11y/atspi/accessible/root")};
    return std::nullopt;
}

QString A11y::name(const Node& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Name is a property, not a method, so it is fetched through the standard Properties interface
    // and arrives wrapped in a variant.
    call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
}

QString A11y::role(const Node& node)
{
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                       QStringLiteral("GetRoleName")),
        QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
}

QList<Node> A11y::children(const Node& node)
{
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                       QStringLiteral("GetChildren")),
        QDBus::Block, 5000);
    QList<Node> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    // The reply is an array of structures, each holding a bus name and an object path, unpacked by
    // hand in exactly that order.
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out << Node{service, path.path()};
    }
    arg.endArray();
    return out;
}

QRect A11y::extents(const Node& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
    call << quint32(0); // screen coordinates
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QRect();
    // The four numbers come as one structure, so it has to be opened before they can be read.
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

// Takes the first top-level window whose title matches exactly. An empty list can mean no program,
// no such window or a window without children.
QList<Node> A11y::window_children(const QString& title)
{
    const std::optional<Node> app = application();
    if (!app)
        return {};
    for (const Node& top : children(*app))
        if (name(top) == title)
            return children(top);
    return {};
}

// Removes the isolate marks U+2066 and U+2069, which are invisible but would make a comparison
// with the bare text fail. Other direction marks stay.
QString plain(QString text)
{
    text.remove(QChar(0x2066));
    text.remove(QChar(0x2069));
    return text;
}

QString start_private_bus(QProcess& daemon, const QString& config_path)
{
    if (!write_file(config_path,
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n"))
        return QString();
    // The address is printed to standard output, where it is read below. Without forking, the
    // daemon stays the process that QProcess started and can be stopped through it.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config_path, QStringLiteral("--print-address=1"),
                  QStringLiteral("--nofork")});
    if (!daemon.waitForStarted(5000))
        return QString();
    QDeadlineTimer deadline(10000);
    // Waits for a whole line, since a partial read could cut the address short, and gives up after
    // ten seconds.
    while (!daemon.canReadLine() && !deadline.hasExpired())
        daemon.waitForReadyRead(100);
    return daemon.canReadLine() ? QString::fromLatin1(daemon.readLine().trimmed()) : QString();
}

QString AccessibilityBus::start(const QString& config_path)
{
    address = start_private_bus(daemon, config_path);
    if (address.isEmpty())
        return address;
    // AT-SPI looks for the address of its bus in this root window property, so a program should be
    // started after this point.
    set_root_property("AT_SPI_BUS", address.toLatin1());
    reader = std::make_unique<A11y>(address);
    return address;
}

void AccessibilityBus::stop()
{
    // The reader disconnects while the daemon is still running, and only then is the daemon
    // stopped.
    reader.reset();
    stop_process(daemon);
    // The property is removed only if start() got an address and so had published one.
    if (!address.isEmpty())
        set_root_property("AT_SPI_BUS", QByteArray());
}

} // namespace ostrel::e2e
