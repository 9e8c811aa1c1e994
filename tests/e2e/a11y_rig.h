#pragma once

// Reading the real program's widgets over AT-SPI, from a D-Bus daemon of the
// test's own that serves the program as its session bus and as its
// accessibility bus (named on the root window, where Qt looks for it).

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel::e2e {

// Sets (or, with an empty value, removes) a string property of the root window.
void set_root_property(const char* name, const QByteArray& value);

// One accessible object of the program, as AT-SPI names it.
struct Node
{
    QString service;
    QString path;
};

class A11y
{
public:
    explicit A11y(const QString& address);
    ~A11y();
    A11y(const A11y&) = delete;
    A11y& operator=(const A11y&) = delete;

    bool connected() const { return bus.isConnected(); }

    // The program's application object, once it has registered.
    std::optional<Node> application();
    QString name(const Node& node);
    QString role(const Node& node);
    QList<Node> children(const Node& node);
    // The object's place on the screen.
    QRect extents(const Node& node);
    // The direct children of the top-level window titled `title`.
    QList<Node> window_children(const QString& title);

private:
    QDBusConnection bus;
};

// A label's text as shown, without the marks that isolate each name.
QString plain(QString text);

// A session bus for one test, with no service files (so no credential store
// can start on it); its address, or empty when the daemon did not start.
QString start_private_bus(QProcess& daemon, const QString& config_path);

// The test's own session bus, named on the root window as the accessibility
// bus too, with a reader on it: `bus->name(node)` and so on.
class AccessibilityBus
{
public:
    // The bus's address, or empty when the daemon (configured at
    // `config_path`) did not start.
    QString start(const QString& config_path);
    // Ends the reader and the daemon, and takes the bus's name off the root window.
    void stop();

    A11y* operator->() const { return reader.get(); }
    QString address;

private:
    QProcess daemon;
    std::unique_ptr<A11y> reader;
};

} // namespace ostrel::e2e
