/*
 * Empties an application's settings store and then deletes what holds it, unless it is the
 * launcher's own.
 */
#include "support/SettingsStore.h"

#include "core/Prefs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace tarvolin::test {

void removeStore(const QString& application) {
    if (application == QLatin1String(Prefs::application))
        return;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, Prefs::storeOrganisation(), application);
    store.clear();
    // Written out now, so that the destructor has no pending change that would bring the file back
    // after its removal.
    store.sync();
#ifdef Q_OS_MACOS
    const QString domain = QFileInfo(store.fileName()).completeBaseName(); // com.halvex.NAME
    QProcess::execute(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("delete"), domain});
#else
    QFile::remove(store.fileName());
#endif
}

} // namespace tarvolin::test
