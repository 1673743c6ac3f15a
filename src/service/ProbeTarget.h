#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarvolin {

/// Where the service's readiness is asked, and how: the host and port of its main address, and
/// for http the request whose status line tells that it answers.
struct ProbeTarget {
    QString host;
    quint16 port = 0;
    /// http waits for a status line; https counts the accepted connection.
    bool http = false;
    QByteArray request;
};

/// The probe of an http or https address with a host and a port within 1–65535; nothing otherwise.
std::optional<ProbeTarget> probeTargetOf(const QUrl& url);

/// Whether the first line a server sent begins as an HTTP status line ("HTTP/1.1 200 OK").
bool isStatusLine(const QByteArray& line);

/// Whether the host names this machine: a loopback address, localhost, this machine's name, or an
/// address of one of its interfaces. Asks no name service.
bool isThisMachine(const QString& host);

} // namespace tarvolin
