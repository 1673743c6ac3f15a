#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvolin::app {

/// What the command line asks of this process.
struct CommandLine {
    /// A request that a launcher carries out: the running one, asked over the control interface,
    /// or this one once it has started.
    enum class Action { None, StartService, StopService, OpenTarvolin };
    Action action = Action::None;
    /// Set when the process ends here, before any window, bus or settings are touched: help and
    /// version (0), or an argument that is not understood (2).
    std::optional<int> exitCode;
    QString output; ///< for standard output
    QString error;  ///< one line for standard error
};

/// Reads the arguments (the program's name first). Needs a QCoreApplication, but no display.
CommandLine parseCommandLine(const QStringList& arguments);

/// The control interface's method that carries out the action.
const char* controlMethodFor(CommandLine::Action action);

} // namespace tarvolin::app
