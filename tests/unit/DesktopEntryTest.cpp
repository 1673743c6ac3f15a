/*
 * Checks how a program path is written to and read from the Exec value of a desktop entry. Writing
 * has two layers, quoteExecArgument and then escapeValue, and reading undoes them in reverse with
 * unescapeValue and then execProgram. The second test gives execProgram command lines with
 * arguments, which the launcher's own paths do not have.
 */
#include "platform/XdgAutostart.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace desktopentry;

// How a program path is written in an Exec key, and that reading it back gives the same path.
TEST(DesktopEntryExec, ProgramsAreQuotedOnlyWhenNeededAndReadBackUnchanged) {
    struct Case {
        QString program;
        QString inFile; ///< the Exec value as the file holds it
    };
    // The layers add up: a quote in the path gets a backslash from the quoting, which the value
    // escaping doubles, so two backslashes stand before it in the file. A backslash in the path
    // becomes two and then four. A percent sign is doubled but needs no quotes.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/tarvolin-launcher"), QStringLiteral("/usr/bin/tarvolin-launcher")},
        {QStringLiteral("/opt/Tarvolin Launcher/bin/launcher"),
         QStringLiteral("\"/opt/Tarvolin Launcher/bin/launcher\"")},
        {QStringLiteral("/opt/100%/launcher"), QStringLiteral("/opt/100%%/launcher")},
        {QStringLiteral("/opt/it's/launcher"), QStringLiteral("\"/opt/it's/launcher\"")},
        {QStringLiteral("/opt/a\"b/launcher"), QStringLiteral("\"/opt/a\\\\\"b/launcher\"")},
        {QStringLiteral("/opt/$HOME/`x`"), QStringLiteral("\"/opt/\\\\$HOME/\\\\`x\\\\`\"")},
        {QStringLiteral("/opt/back\\slash"), QStringLiteral("\"/opt/back\\\\\\\\slash\"")},
        {QStringLiteral("/opt/line\nbreak"), QStringLiteral("\"/opt/line\\nbreak\"")},
        {QStringLiteral("/opt/ünïcode/launcher"), QStringLiteral("/opt/ünïcode/launcher")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const QString inFile = escapeValue(quoteExecArgument(c.program));
        EXPECT_EQ(inFile, c.inFile);
        EXPECT_EQ(execProgram(unescapeValue(inFile)), c.program);
    }
}

TEST(DesktopEntryExec, TheProgramIsTheFirstArgumentOfWhatOthersWrite) {
    // Leading blanks are skipped, quotes are removed and a blank inside them does not end the
    // program. An empty value gives an empty program.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/xterm -e top"), QStringLiteral("/usr/bin/xterm")},
        {QStringLiteral("  firefox %u"), QStringLiteral("firefox")},
        {QStringLiteral("\"/opt/My App/run\" --flag \"x y\""), QStringLiteral("/opt/My App/run")},
        {QString(), QString()},
    };
    for (const auto& [exec, program] : cases)
        EXPECT_EQ(execProgram(exec), program) << exec.toStdString();
}

} // namespace
} // namespace tarvolin
