/*
 * Settles the runs that end at the command line, before main builds its QApplication. The
 * arguments are copied into a list and parsed against the program's two options plus Qt's own, and
 * the outcome becomes an exit code, or -1 to carry on. Qt's options are only recognised here;
 * their values are not used, and QApplication reads them from argv itself.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace ostrel {

namespace {

// Options QGuiApplication and QApplication take themselves; listed so that
// they are not refused, and hidden from the help.
const char* const QT_VALUE_OPTIONS[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "name",   "visual",
    "qmljsdebugger"};
// These take no value. Listed among the value options, -reverse in "ostrel -reverse --version"
// would swallow --version as its value.
const char* const QT_FLAG_OPTIONS[] = {"reverse", "widgetcount", "sync", "nograb", "dograb", "noglib"};

} // namespace

int handle_command_line(int argc, char** argv)
{
    if (argc <= 1)
        return -1;
    // The parser's help needs an application object; this short-lived one
    // goes before the real one is made, and takes none of the arguments.
    int core_argc = 1;
    QCoreApplication core(core_argc, argv);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Ostrel, a desktop AI assistant in the system tray. Started without options, it opens its "
        "settings window; the hotkeys and the tray icon do the rest."));
    // Qt's options are whole words behind one dash. The default mode would read -platform as the
    // letters p, l, a and so on, and refuse it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version_option(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                            QStringLiteral("Shows the version and ends."));
    parser.addOption(help_option);
    parser.addOption(version_option);
    for (const char* name : QT_VALUE_OPTIONS) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QT_FLAG_OPTIONS) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Built before parsing because both a refusal and --help print it. The usage line names the
    // program as it was started, path included; that becomes plain ostrel.
    const QByteArray help = parser.helpText().replace(args.first(), QStringLiteral("ostrel")).toLocal8Bit();
    // parse() reports a failure where process() would end the program itself. It is checked first,
    // so --help beside an unknown option still gives 2.
    if (!parser.parse(args)) {
        std::fprintf(stderr, "ostrel: %s\n\n%s", parser.errorText().toLocal8Bit().constData(),
                     help.constData());
        return 2;
    }
    if (parser.isSet(help_option)) {
        std::fputs(help.constData(), stdout);
        return 0;
    }
    if (parser.isSet(version_option)) {
        std::printf("ostrel %s\n", OSTREL_VERSION);
        return 0;
    }
    return -1;
}

} // namespace ostrel
