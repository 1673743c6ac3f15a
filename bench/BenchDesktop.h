#pragma once

// What the benches that run the real launcher on a virtual desktop share: the launcher's folders in a
// temporary root, and a private bus with a desktop of its own.
#include "e2e/Desktop.h"
#include "support/PrivateBus.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <initializer_list>

namespace tarvolin::bench {

/// A temporary root with config, runtime (private), data and home folders, which XDG_CONFIG_HOME,
/// XDG_RUNTIME_DIR, XDG_DATA_HOME and HOME name, for this process and every program it starts.
class BenchFolders {
public:
    /// `more` are further folders under the root (`a/b` makes both).
    explicit BenchFolders(std::initializer_list<const char*> more = {}) {
        for (const char* name : {"config", "runtime", "data", "home"})
            QDir(root_.path()).mkpath(QLatin1String(name));
        for (const char* name : more)
            QDir(root_.path()).mkpath(QLatin1String(name));
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", path("runtime").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
        qputenv("HOME", path("home").toLocal8Bit());
    }

    QString path(const char* name) const { return root_.filePath(QLatin1String(name)); }
    void write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

private:
    QTemporaryDir root_;
};

/// A private session bus and a virtual desktop (an X server and a tray host on that bus). Made once
/// the QApplication is there.
class BenchDesktop {
public:
    /// Whether both run; if not, says so on standard error for the bench of that name.
    bool ready(const char* bench) const {
        if (bus.isRunning() && desktop.isReady())
            return true;
        std::fprintf(stderr, "%s: no virtual desktop (Xvfb, dbus-daemon, status-notifier-watcher)\n", bench);
        return false;
    }

    test::PrivateBus bus;
    e2e::Desktop desktop;
};

} // namespace tarvolin::bench
