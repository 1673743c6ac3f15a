/*
 * Checks how the launcher's arguments turn into a CommandLine and how its actions map to control
 * method names. One table drives parseCommandLine, each row giving the arguments and the expected
 * exit code, action, output and error. In these rows no exit code means that the launcher goes on,
 * 0 that it has printed help or its version, and 2 that the arguments were refused.
 */
#include "app/CommandLine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarvolin::app {
namespace {

using Action = CommandLine::Action;

// The rows with two options fix which one wins: --help with --start-service exits 0 with no
// action, yet --help with --bogus exits 2 and prints the error instead of the help. Dashes matter
// too, as -session with a value passes while --session alone lacks its value.
TEST(CommandLine, EachArgumentListGetsItsAnswer) {
    // The version rows expect "1.2.3" in the output, so it is set before anything is parsed.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    const struct {
        QStringList arguments;
        std::optional<int> exitCode;
        Action action;
        const char* output; // a part of standard output
        const char* error;  // standard error, whole
    } cases[] = {
        {{}, std::nullopt, Action::None, "", ""},
        {{"--help"}, 0, Action::None, "--start-service", ""},
        {{"-h"}, 0, Action::None, "--version", ""},
        {{"--help", "--start-service"}, 0, Action::None, "Usage:", ""},
        {{"--version"}, 0, Action::None, "Tarvolin Launcher 1.2.3\n", ""},
        {{"-v"}, 0, Action::None, "Tarvolin Launcher 1.2.3\n", ""},
        {{"--start-service"}, std::nullopt, Action::StartService, "", ""},
        {{"--stop-service"}, std::nullopt, Action::StopService, "", ""},
        {{"--open-tarvolin"}, std::nullopt, Action::OpenTarvolin, "", ""},
        // Qt's own options pass: a session manager restores the launcher with -session.
        {{"-session", "1234abc", "-platform", "xcb", "-reverse"}, std::nullopt, Action::None, "", ""},
        {{"-psn_0_1234567"}, std::nullopt, Action::None, "", ""},
        {{"--bogus"}, 2, Action::None, "", "tarvolin-launcher: Unknown option 'bogus'. Try tarvolin-launcher --help."},
        {{"--help", "--bogus"},
         2,
         Action::None,
         "",
         "tarvolin-launcher: Unknown option 'bogus'. Try tarvolin-launcher --help."},
        {{"-x", "-y"}, 2, Action::None, "", "tarvolin-launcher: Unknown options: x, y. Try tarvolin-launcher --help."},
        {{"https://example.com/"},
         2,
         Action::None,
         "",
         "tarvolin-launcher: Unexpected argument 'https://example.com/'. Try tarvolin-launcher --help."},
        {{"--start-service", "--stop-service"},
         2,
         Action::None,
         "",
         "tarvolin-launcher: Give one of --start-service, --stop-service and --open-tarvolin at most. Try "
         "tarvolin-launcher --help."},
        {{"--session"},
         2,
         Action::None,
         "",
         "tarvolin-launcher: Missing value after '--session'. Try tarvolin-launcher --help."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(u' ')));
        // The parser takes the program's name as the first element, as in argv, so the row's
        // arguments follow it.
        const CommandLine command = parseCommandLine(QStringList{QStringLiteral("tarvolin-launcher")} + c.arguments);
        EXPECT_EQ(command.exitCode, c.exitCode);
        EXPECT_EQ(command.action, c.action);
        // Output is matched by a part, and "" is part of any text, so only rows with a text pin
        // it; the error below has to match in full.
        EXPECT_TRUE(command.output.contains(QString::fromUtf8(c.output))) << qPrintable(command.output);
        EXPECT_EQ(command.error, QString::fromUtf8(c.error));
        EXPECT_FALSE(command.error.contains(u'\n')); // one line
        if (c.exitCode == 0 && *c.exitCode == 0)
            EXPECT_FALSE(command.output.isEmpty());
    }
}

// EXPECT_STREQ compares the characters, where EXPECT_EQ on C strings would compare pointers.
TEST(CommandLine, EachActionIsAMethodOfTheControlInterface) {
    EXPECT_STREQ(controlMethodFor(Action::StartService), "StartService");
    EXPECT_STREQ(controlMethodFor(Action::StopService), "StopService");
    EXPECT_STREQ(controlMethodFor(Action::OpenTarvolin), "OpenTarvolin");
}

} // namespace
} // namespace tarvolin::app
