#pragma once

#include <QString>
#include <QStringList>

namespace tarvolin::test {

/// Desktop entries of recording fake browsers in this test's $XDG_DATA_HOME, with their scheme
/// associations indexed the way the desktop does it, and the user's default browser.
class DesktopEntries {
public:
    DesktopEntries();

    /// Adds an entry that handles http and https by running the fake browser under that name.
    void addBrowser(const QString& desktopId);
    /// Adds a browser entry whose start fails: its working folder does not exist.
    void addBrowserThatCannotStart(const QString& desktopId);
    QString missingFolder() const;
    /// Adds an entry that is not a browser at all.
    void addOther(const QString& desktopId);
    /// Makes the entry the user's default for http and https.
    void setDefault(const QString& desktopId);
    /// Indexes the associations; call after the last change, before the launcher looks.
    void index();

    /// What the fake browsers were given: "launch NAME COUNT", then "arg A" for each argument.
    QStringList log() const;
    QString logPath() const { return logPath_; }

private:
    QString applications_;
    QString logPath_;
};

} // namespace tarvolin::test
