#include "platform/GioWorkspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <array>
#include <memory>

namespace tarvolin {

namespace {

struct DesktopAlias {
    const char* applicationId;
    const char* desktopId;
};

// The names under which the catalogue's browsers are packaged on Linux (Flathub, distributions,
// the vendors' own packages, snaps), best first for each browser.
constexpr std::array<DesktopAlias, 6> desktopAliases{{
    {"org.mozilla.firefox", "org.mozilla.firefox.desktop"},
    {"org.mozilla.firefox", "firefox.desktop"},
    {"org.mozilla.firefox", "firefox-esr.desktop"},
    {"org.mozilla.firefox", "firefox_firefox.desktop"},
    {"com.google.Chrome", "com.google.Chrome.desktop"},
    {"com.google.Chrome", "google-chrome.desktop"},
}};

const QString catalogueOnly = QStringLiteral("com.apple.Safari");

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, GObjectDeleter>;

QByteArray encoded(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

QString GioWorkspace::applicationIdForDesktopId(const QString& desktopId) {
    for (const auto& alias : desktopAliases)
        if (desktopId == QLatin1String(alias.desktopId))
            return QString::fromLatin1(alias.applicationId);
    QString id = desktopId;
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

QStringList GioWorkspace::desktopIdsForApplicationId(const QString& applicationId) {
    QStringList ids;
    for (const auto& alias : desktopAliases)
        if (applicationId == QLatin1String(alias.applicationId))
            ids << QString::fromLatin1(alias.desktopId);
    if (ids.isEmpty() && applicationId != catalogueOnly)
        ids << applicationId + QStringLiteral(".desktop");
    return ids;
}

std::optional<QStringList> GioWorkspace::handlersForScheme(const QString& scheme) {
    const QByteArray contentType = "x-scheme-handler/" + scheme.toUtf8();
    GList* infos = g_app_info_get_all_for_type(contentType.constData());
    if (!infos)
        return std::nullopt;
    QStringList ids;
    for (GList* it = infos; it; it = it->next) {
        auto* info = static_cast<GAppInfo*>(it->data);
        if (const char* id = g_app_info_get_id(info))
            ids << applicationIdForDesktopId(QString::fromUtf8(id));
    }
    g_list_free_full(infos, g_object_unref);
    return ids;
}

bool GioWorkspace::openDefault(const QUrl& url) {
    const QByteArray uri = encoded(url);
    return g_app_info_launch_default_for_uri(uri.constData(), nullptr, nullptr);
}

bool GioWorkspace::openWith(const QString& applicationId, const QList<QUrl>& urls) {
    for (const QString& desktopId : desktopIdsForApplicationId(applicationId)) {
        AppInfoPtr info(G_APP_INFO(g_desktop_app_info_new(desktopId.toUtf8().constData())));
        if (!info)
            continue;
        std::vector<QByteArray> uris;
        GList* list = nullptr;
        for (const QUrl& url : urls)
            uris.push_back(encoded(url));
        for (auto it = uris.rbegin(); it != uris.rend(); ++it)
            list = g_list_prepend(list, const_cast<char*>(it->constData()));
        const bool launched = g_app_info_launch_uris(info.get(), list, nullptr, nullptr);
        g_list_free(list);
        return launched;
    }
    return false;
}

} // namespace tarvolin
