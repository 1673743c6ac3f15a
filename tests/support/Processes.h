#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "platform/ProcessGroup.h"

#include <sys/types.h>

#include <optional>

namespace tarvolin::test {

/// Whether the process exists and has not exited (a zombie counts as gone).
inline bool alive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

/// The process's argument vector, as the kernel keeps it.
inline QStringList commandLine(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList arguments;
    for (const QByteArray& part : bytes.split('\0'))
        arguments << QString::fromLocal8Bit(part);
    return arguments;
}

/// The first line of a file, or an empty text.
inline QString firstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

/// The process's parent, or nothing once it has gone.
inline std::optional<pid_t> parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' '); // state, ppid, ...
    if (fields.size() < 2)
        return std::nullopt;
    return static_cast<pid_t>(fields[1].toInt());
}

/// The watchdog that `launcher` keeps in the service's group `group`: the member of the group, other
/// than the service's shell, whose parent is the launcher. -1 while there is none.
inline pid_t watchdogIn(pid_t group, pid_t launcher) {
    for (pid_t member : procgroup::liveMembers(group))
        if (member != group && parentOf(member) == launcher)
            return member;
    return -1;
}

} // namespace tarvolin::test
