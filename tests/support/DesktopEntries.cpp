/*
 * Writes desktop entries and a default-browser choice into the folders named by the XDG variables,
 * and reads back what the fake browser script logged. The environment must be set before
 * construction, because the entry folder and log path are taken from it then; the constructor in
 * turn exports the log path for processes started later. Tests add entries, index them, let
 * something launch, and then call log().
 */
#include "support/DesktopEntries.h"

#include "support/ProductFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace tarvolin::test {

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

} // namespace

DesktopEntries::DesktopEntries()
    : applications_(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications")),
      logPath_(qEnvironmentVariable("TARVOLIN_TEST_ROOT") + QStringLiteral("/browser.log")) {
    QDir().mkpath(applications_);
    qputenv("TARVOLIN_TEST_BROWSER_LOG", logPath_.toLocal8Bit());
}

void DesktopEntries::addBrowser(const QString& desktopId) {
    // Cuts eight characters, so the id must end in .desktop: alpha.desktop gives Name=Fake alpha
    // and passes alpha to the script. The %u stays as it is, since arg() replaces only numbered
    // markers.
    const QString name = desktopId.chopped(8); // without ".desktop"
    writeFile(applications_ + u'/' + desktopId,
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake %1\nExec=%2 %1 %u\n"
                             "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n")
                  .arg(name, fixture(QStringLiteral("browsers/fake-browser.sh")))
                  .toUtf8());
}

void DesktopEntries::addBrowserThatCannotStart(const QString& desktopId) {
    writeFile(applications_ + u'/' + desktopId,
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Broken\nExec=%1 broken %u\nPath=%2\n"
                             "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n")
                  .arg(fixture(QStringLiteral("browsers/fake-browser.sh")), missingFolder())
                  .toUtf8());
}

QString DesktopEntries::missingFolder() const {
    return qEnvironmentVariable("TARVOLIN_TEST_ROOT") + QStringLiteral("/no-such-folder");
}

void DesktopEntries::addOther(const QString& desktopId) {
    writeFile(
        applications_ + u'/' + desktopId,
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Editor\nExec=%1 editor %f\nMimeType=text/plain;\n")
            .arg(fixture(QStringLiteral("browsers/fake-browser.sh")))
            .toUtf8());
}

// Replaces the whole file, so the last call wins for both schemes.
void DesktopEntries::setDefault(const QString& desktopId) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(config);
    writeFile(config + QStringLiteral("/mimeapps.list"),
              QStringLiteral("[Default Applications]\nx-scheme-handler/http=%1\nx-scheme-handler/https=%1\n")
                  .arg(desktopId)
                  .toUtf8());
}

void DesktopEntries::index() {
    // Blocks until the tool has ended, so the index is not still being written when the caller
    // goes on.
    QProcess::execute(QStringLiteral("update-desktop-database"), {applications_});
}

QStringList DesktopEntries::log() const {
    QFile file(logPath_);
    // Without a log file, as before the first launch, the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace tarvolin::test
