/*
 * Runs the listener program as a child process and learns what it did from its log file.
 * Construction clears the old log and starts the child, waitListening() rereads the log until the
 * child reports that it listens, and destruction ends the child before deleting the file.
 */
#include "support/Listener.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace tarvolin::test {

namespace {

QString modeName(Listener::Mode mode) {
    switch (mode) {
    case Listener::Mode::Http:
        return QStringLiteral("http");
    case Listener::Mode::Silent:
        return QStringLiteral("silent");
    case Listener::Mode::Garbage:
        return QStringLiteral("garbage");
    case Listener::Mode::Accept:
        return QStringLiteral("accept");
    }
    return QStringLiteral("http");
}

} // namespace

QString listenerProgram() {
    return QStringLiteral(TARVOLIN_TEST_LISTENER);
}

ListenerLog readListenerLog(const QString& path) {
    ListenerLog log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    static const QRegularExpression accept(QStringLiteral("^accept (\\d+) open=(\\d+)$"));
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        log.lines << text;
        if (const auto match = accept.match(text); match.hasMatch()) {
            // The count is taken from the line itself, not added up: after accept 1 open=1, accept
            // 2 open=2 and accept 3 open=1, accepts is 3 and mostOpen is 2.
            log.accepts = match.captured(1).toInt();
            log.mostOpen = std::max(log.mostOpen, match.captured(2).toInt());
        } else if (text.startsWith(QLatin1String("request "))) {
            log.requests << text.mid(8);
        }
    }
    return log;
}

// No value may hold a space, as the constructor splits this text at spaces.
QString listenerArguments(quint16 port, Listener::Mode mode, std::chrono::milliseconds after, const QString& logPath) {
    return QStringLiteral("--port %1 --mode %2 --after %3 --log %4")
        .arg(port)
        .arg(modeName(mode))
        .arg(after.count())
        .arg(logPath);
}

Listener::Listener(quint16 port, Mode mode, std::chrono::milliseconds after)
    : logPath_(QDir::tempPath() + QStringLiteral("/tarvolin-listener-%1-%2.log").arg(::getpid()).arg(port)) {
    // A leftover log could already hold the listening line and end waitListening() too early.
    QFile::remove(logPath_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(listenerProgram(), listenerArguments(port, mode, after, logPath_).split(u' '));
    // Started means only that the process runs, not that it accepts connections yet.
    process_.waitForStarted();
}

Listener::~Listener() {
    process_.kill();
    process_.waitForFinished();
    QFile::remove(logPath_);
}

bool Listener::waitListening() {
    return waitFor([&] { return log().lines.contains(QStringLiteral("listening")); });
}

} // namespace tarvolin::test
