#pragma once

#include "support/FreePort.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tarvolin::test {

/// The test listener program (support/Listener.cpp).
QString listenerProgram();

/// What a listener's log holds: its lines, and the most connections it ever held open at once.
struct ListenerLog {
    QStringList lines;
    int accepts = 0;
    int mostOpen = 0;
    QStringList requests;
};
ListenerLog readListenerLog(const QString& path);

/// A listener run by the test itself, ended with it.
class Listener {
public:
    enum class Mode { Http, Silent, Garbage, Accept };
    Listener(quint16 port, Mode mode, std::chrono::milliseconds after = std::chrono::milliseconds(0));
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    /// Waits until it listens.
    bool waitListening();
    ListenerLog log() const { return readListenerLog(logPath_); }
    QString logPath() const { return logPath_; }

private:
    QString logPath_;
    QProcess process_;
};

/// The listener's arguments, for a service script (listen.sh) that runs it in the service's place.
QString listenerArguments(quint16 port, Listener::Mode mode, std::chrono::milliseconds after, const QString& logPath);

} // namespace tarvolin::test
