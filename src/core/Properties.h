#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarvolin {

/// A properties file is a few kilobytes: a larger one is not read.
inline constexpr qsizetype maxPropertiesFileSize = 256 * 1024;
/// A value longer than this (backslashes removed) is not taken: no browser takes such an address.
inline constexpr qsizetype maxAddressLength = 32 * 1024;

/// The client addresses a properties file gives: for each, the last value that forms a URL.
struct ClientAddresses {
    std::optional<QString> tarvolinUrl;
    std::optional<QString> runnerUrl;
    std::optional<QString> schedulerUrl;
    std::optional<QString> testPath;

    bool operator==(const ClientAddresses&) const = default;
};

/// Whether every byte sequence is UTF-8 (no overlong forms, surrogates or cut sequences).
bool isStrictUtf8(QByteArrayView bytes);

/// Reads key=value lines of UTF-8 text: the key is everything before the first "=", exactly as
/// written; the value is everything after it, with backslashes removed. A line ends at a line feed,
/// a carriage return before it included. Only MAIN_URL, MAIN_SCHEDULER_URL and TESTS_LOC are taken,
/// and only values that form a URL and are at most maxAddressLength long.
ClientAddresses parseClientAddresses(QByteArrayView utf8);
ClientAddresses parseClientAddresses(QStringView text);

/// The Runner's address: the main client's address with every "/tarvolin" in its path turned into
/// "/runner"; its scheme, authority, query and fragment stay as they are.
QString runnerAddressFor(const QString& mainAddress);

} // namespace tarvolin
