#pragma once

#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QString>

namespace tarvolin {

// The Exec key of a desktop entry: its quoting rules, and the string escapes every value has.
namespace desktopentry {
/// One argument as the Exec key wants it: quoted when it holds a reserved character, "%" doubled.
QString quoteExecArgument(const QString& argument);
/// The program an Exec value (already unescaped) runs: its first argument, unquoted.
QString execProgram(const QString& exec);
/// A value as written in the file: backslashes and control characters escaped.
QString escapeValue(const QString& value);
/// A value as read from the file, its escapes resolved.
QString unescapeValue(const QString& value);
} // namespace desktopentry

/**
 * Start at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/tarvolin-launcher.desktop.
 * The entry is ours when its Exec runs this launcher's binary; an entry there that runs anything else
 * is never written over or removed. Nothing is read before it is asked.
 */
class XdgAutostart final : public LoginItem {
    Q_DECLARE_TR_FUNCTIONS(XdgAutostart)

public:
    /// `program`: the launcher binary the entry starts, an absolute path.
    explicit XdgAutostart(QString program);

    State state() override;
    bool setEnabled(bool enabled, QString* error) override;

    /// Where the entry lives, as the environment says now.
    static QString entryPath();

private:
    struct Entry {
        bool exists = false;
        bool ours = false;
        bool disabled = false;
        QString program; ///< what it runs, when it says
    };
    Entry inspect() const;
    bool isThisLauncher(const QString& program) const;
    QString foreignEntryText(const Entry& entry) const;

    QString program_;
};

} // namespace tarvolin
