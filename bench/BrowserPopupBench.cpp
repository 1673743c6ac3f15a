// Filling the browser list on a desktop with 1,000 applications, 3 of which handle https: the first
// fill in a fresh process, and the fills after it. Medians over 21 fresh processes.
#include "Stats.h"
#include "core/AppDelegate.h"
#include "platform/GioWorkspace.h"
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int processes = 21;
constexpr int laterFills = 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Fills `data`/applications with one .desktop file for each `i`, then has their MIME types
// indexed, so a child given `data` as its data home finds them.
void makeDesktop(const QString& data) {
    const QString applications = data + QStringLiteral("/applications");
    QDir().mkpath(applications);
    for (int i = 0; i < 1000; ++i) {
        // Picks i = 0, 333 and 666, which index the three names as 0, 1 and 2. Without `i < 999`
        // the multiple 999 would pass too, and 999 / 333 = 3 is past the end of that list.
        const bool browser = i % 333 == 0 && i < 999;
        const QString id =
            browser ? QStringList{"firefox-esr", "google-chrome", "chromium"}[i / 333] : QStringLiteral("app%1").arg(i);
        QFile entry(applications + u'/' + id + QStringLiteral(".desktop"));
        entry.open(QIODevice::WriteOnly);
        // The `%u` stays in the file as a desktop entry field code, since `arg` replaces only
        // numbered markers. App 5 declares text/x-app5 and image/x-app5, so it adds to the index
        // without handling https.
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=/bin/true %u\nMimeType=%2\n")
                        .arg(id, browser ? QStringLiteral("x-scheme-handler/http;x-scheme-handler/https;")
                                         : QStringLiteral("text/x-app%1;image/x-app%1;").arg(i))
                        .toUtf8());
    }
    // Writes the mimeinfo.cache that GIO reads to find handlers by type, so it has to run after
    // the last entry is written.
    QProcess::execute(QStringLiteral("update-desktop-database"), {applications});
}

// One fresh process: prints the first fill's time and the median of the later ones.
int measure(int argc, char** argv) {
    QApplication application(argc, argv);
    tarvolin::QtDialogs dialogs;
    tarvolin::GioWorkspace workspace;
    tarvolin::AppDelegate delegate(dialogs, workspace);
    // The clock starts after the objects are built, so the first figure holds the fill and
    // whatever it loads on demand, not the start of Qt.
    auto start = Clock::now();
    delegate.fillBrowserPopup();
    const double first = millisecondsSince(start);
    std::vector<double> later;
    for (int i = 0; i < laterFills; ++i) {
        start = Clock::now();
        delegate.fillBrowserPopup();
        later.push_back(millisecondsSince(start));
    }
    // The parent splits this line at the blank and expects exactly two figures, so nothing else in
    // the child may print to standard output.
    std::printf("%f %f\n", first, tarvolin::bench::median(later));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--measure")
        return measure(argc, argv);

    QTemporaryDir root;
    makeDesktop(root.filePath(QStringLiteral("data")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    // Names a folder that is never made, which keeps the machine's own applications out of the
    // count.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root.filePath(QStringLiteral("none")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));

    std::vector<double> first;
    std::vector<double> later;
    for (int i = 0; i < processes; ++i) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--measure")});
        child.waitForFinished(60000);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        // A child that printed nothing still gives one empty piece, so its size is 1 and the bench
        // ends here instead of taking a zero into the medians.
        if (figures.size() != 2)
            return 1;
        first.push_back(figures[0].toDouble());
        later.push_back(figures[1].toDouble());
    }
    std::printf("browser list over 1,000 desktop entries (medians of %d processes)\n", processes);
    tarvolin::bench::report("first fill in a fresh process", tarvolin::bench::median(first), "ms", 5.0);
    tarvolin::bench::report("later fills", tarvolin::bench::median(later), "ms", 1.0);
    return 0;
}
