#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarvolin {

/// Why the desktop did not take a request to open an address.
struct OpenFailure {
    enum class Reason {
        NoBrowser,    ///< no application is registered for web addresses
        NotInstalled, ///< the application asked for is not installed
        StartFailed,  ///< the application could not be started
    };
    Reason reason;
    QString detail; ///< the desktop's own words, when it gave any
};

/// Nothing when the desktop took the request; what becomes of it then is the browser's affair.
using OpenResult = std::optional<OpenFailure>;

/// Applications registered for addresses, and opening addresses in them.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// Ids of the applications registered for the scheme, written as the browser catalogue's ids;
    /// nothing when the platform gives no list.
    virtual std::optional<QStringList> handlersForScheme(const QString& scheme) = 0;
    /// Opens the address with the user's default handler; returns at once. The address's text is
    /// handed on exactly as given.
    virtual OpenResult openDefault(const QString& address) = 0;
    /// Opens the addresses in the application with that id, launching it if needed; returns at once.
    virtual OpenResult openWith(const QString& applicationId, const QStringList& addresses) = 0;
};

} // namespace tarvolin
