/*
 * Turns the argument list into one CommandLine value and maps its action to a method name of the
 * control interface. One table of action options feeds both the registration with the parser and
 * the later check of which was given. Parsing runs from syntax errors through help and version to
 * stray arguments and actions, and the first of these that applies decides the result. Nothing is
 * printed and the process is not ended here: text and exit code go back to the caller.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <array>

namespace tarvolin::app {

namespace {

struct ActionOption {
    CommandLine::Action action;
    const char* name;
    const char* description;
};

constexpr std::array<ActionOption, 3> actionOptions{{
    {CommandLine::Action::StartService, "start-service",
     QT_TRANSLATE_NOOP("tarvolin::CommandLine", "Start the Tarvolin service, in the running launcher or in this one.")},
    {CommandLine::Action::StopService, "stop-service",
     QT_TRANSLATE_NOOP("tarvolin::CommandLine", "Stop the Tarvolin service of the running launcher.")},
    {CommandLine::Action::OpenTarvolin, "open-tarvolin",
     QT_TRANSLATE_NOOP("tarvolin::CommandLine",
                       "Open the Tarvolin client, in the running launcher or in this one, while the service runs.")},
}};

// Qt's own options, which the application object takes out of the arguments later: a session
// manager restores the launcher with "-session ID", and "-platform" chooses the display system.
constexpr std::array<const char*, 15> qtOptionsWithValue{
    {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
     "session", "style", "stylesheet", "display", "geometry", "name", "title", "visual"}};
// These take no value. Listed among the options above, "-reverse --start-service" would lose its
// second word as the value of the first.
constexpr std::array<const char*, 5> qtFlags{{"reverse", "widgetcount", "sync", "nograb", "dograb"}};

// Registered only so that parse() does not reject them as unknown; their values are never read
// here.
void acceptQtOptions(QCommandLineParser& parser) {
    for (const char* name : qtOptionsWithValue) {
        // The value name makes the parser consume the next word. Without it, the ID of "-session
        // ID" would count as a positional argument and be refused.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : qtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
// translation and returns the English text.
QString translated(const char* text) {
    return QCoreApplication::translate("tarvolin::CommandLine", text);
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(translated(QT_TRANSLATE_NOOP(
        "tarvolin::CommandLine", "Starts and stops the Tarvolin service and opens its web clients, from the "
                                 "desktop's tray.\nWithout options it starts the launcher, or shows the "
                                 "Preferences of the one that runs.")));
    // By default Qt reads "-session" as a cluster of one-letter options: -s, -e and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  translated(QT_TRANSLATE_NOOP("tarvolin::CommandLine", "Show this help and exit.")));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        translated(QT_TRANSLATE_NOOP("tarvolin::CommandLine", "Show the version and exit.")));
    parser.addOption(help);
    parser.addOption(version);
    for (const ActionOption& option : actionOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), translated(option.description)));
    acceptQtOptions(parser);

    CommandLine result;
    // Clears the action as well, since a conflict is noticed only after the first action has been
    // stored.
    const auto fail = [&result](const QString& why) {
        result.exitCode = 2;
        result.action = CommandLine::Action::None;
        result.error = translated(QT_TRANSLATE_NOOP("tarvolin::CommandLine",
                                                    "tarvolin-launcher: %1 Try tarvolin-launcher --help."))
                           .arg(why);
        return result;
    };
    // Finder has been known to add a process serial number ("-psn_0_12345") to an app it opens.
    QStringList given = arguments;
    // Must come before parse(), to which such an argument would be an unknown option.
    given.removeIf([](const QString& argument) { return argument.startsWith(QLatin1String("-psn_")); });
    if (!parser.parse(given))
        return fail(parser.errorText().section(u'\n', 0, 0));
    // Outranks stray arguments and conflicting actions, but not syntax errors: "--help extra" ends
    // with 0, "--help --bogus" with 2.
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.output = QStringLiteral("Tarvolin Launcher %1\n").arg(QCoreApplication::applicationVersion());
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(translated(QT_TRANSLATE_NOOP("tarvolin::CommandLine", "Unexpected argument '%1'."))
                        .arg(parser.positionalArguments().constFirst()));
    for (const ActionOption& option : actionOptions) {
        if (!parser.isSet(QString::fromLatin1(option.name)))
            continue;
        // A stored action doubles as the mark that one was seen. With "--start-service
        // --stop-service" the second row finds StartService and fails; the same option given twice
        // passes, as its row is visited once.
        if (result.action != CommandLine::Action::None)
            return fail(
                translated(QT_TRANSLATE_NOOP("tarvolin::CommandLine", "Give one of --start-service, --stop-service and "
                                                                      "--open-tarvolin at most.")));
        result.action = option.action;
    }
    return result;
}

// The names must match the slots of ControlInterface, which are called by name over the bus.
const char* controlMethodFor(CommandLine::Action action) {
    switch (action) {
    case CommandLine::Action::StartService:
        return "StartService";
    case CommandLine::Action::StopService:
        return "StopService";
    case CommandLine::Action::OpenTarvolin:
        return "OpenTarvolin";
    case CommandLine::Action::None:
        break;
    }
    // Reached for None, so a plain second start brings up the Preferences.
    return "ShowPreferences";
}

} // namespace tarvolin::app
