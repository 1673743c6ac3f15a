#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarvolin {

/// Applications registered for addresses, and opening addresses in them.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// Ids of the applications registered for the scheme, written as the browser catalogue's ids;
    /// nothing when the platform gives no list.
    virtual std::optional<QStringList> handlersForScheme(const QString& scheme) = 0;
    /// Opens the address with the user's default handler; returns at once.
    virtual bool openDefault(const QUrl& url) = 0;
    /// Opens the addresses in the application with that id, launching it if needed; returns at once.
    virtual bool openWith(const QString& applicationId, const QList<QUrl>& urls) = 0;
};

} // namespace tarvolin
