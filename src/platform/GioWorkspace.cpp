#include "platform/GioWorkspace.h"

#include <QCoreApplication>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <dlfcn.h>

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
constexpr std::array<DesktopAlias, 10> desktopAliases{{
    {"org.mozilla.firefox", "org.mozilla.firefox.desktop"},
    {"org.mozilla.firefox", "firefox.desktop"},
    {"org.mozilla.firefox", "firefox-esr.desktop"},
    {"org.mozilla.firefox", "firefox_firefox.desktop"},
    {"com.google.Chrome", "com.google.Chrome.desktop"},
    {"com.google.Chrome", "google-chrome.desktop"},
    {"org.chromium.Chromium", "org.chromium.Chromium.desktop"},
    {"org.chromium.Chromium", "chromium.desktop"},
    {"org.chromium.Chromium", "chromium-browser.desktop"},
    {"org.chromium.Chromium", "chromium_chromium.desktop"},
}};

// Ids of browsers that no Linux system has: no desktop entry is ever looked up for them.
const QString otherSystemsOnly = QStringLiteral("com.apple.Safari");

// GIO and GObject are loaded when the desktop is first asked, not when the launcher starts: most runs
// never ask (the browser list is filled once the Preferences window shows, and opening a client is
// a rarer event), and loading them costs start-up time and memory.
struct Gio {
    GList* (*allForType)(const char*) = nullptr;
    const char* (*idOf)(GAppInfo*) = nullptr;
    gboolean (*launchDefaultForUri)(const char*, GAppLaunchContext*, GError**) = nullptr;
    GDesktopAppInfo* (*desktopAppInfoNew)(const char*) = nullptr;
    gboolean (*launchUris)(GAppInfo*, GList*, GAppLaunchContext*, GError**) = nullptr;
    GQuark (*ioErrorQuark)() = nullptr;
    void (*unref)(gpointer) = nullptr;

    bool isLoaded() const {
        return allForType && idOf && launchDefaultForUri && desktopAppInfoNew && launchUris && ioErrorQuark && unref;
    }
};

template <typename Function> void resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

const Gio& gio() {
    static const Gio loaded = [] {
        Gio functions;
        void* gioLibrary = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* gobjectLibrary = ::dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!gioLibrary || !gobjectLibrary)
            return functions;
        resolve(gioLibrary, "g_app_info_get_all_for_type", functions.allForType);
        resolve(gioLibrary, "g_app_info_get_id", functions.idOf);
        resolve(gioLibrary, "g_app_info_launch_default_for_uri", functions.launchDefaultForUri);
        resolve(gioLibrary, "g_desktop_app_info_new", functions.desktopAppInfoNew);
        resolve(gioLibrary, "g_app_info_launch_uris", functions.launchUris);
        resolve(gioLibrary, "g_io_error_quark", functions.ioErrorQuark);
        resolve(gobjectLibrary, "g_object_unref", functions.unref);
        return functions;
    }();
    return loaded;
}

struct GObjectDeleter {
    void operator()(gpointer object) const { gio().unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, GObjectDeleter>;

// Told in the user's language, so made when it is told, after the translation is loaded.
OpenFailure gioMissing() {
    //: Why a browser could not be started, in "%1 could not be opened: %2 could not be started (%3)."
    return {OpenFailure::Reason::StartFailed,
            QCoreApplication::translate("tarvolin::GioWorkspace", "the GIO library could not be loaded")};
}

// Takes the error GIO gave (or none) and frees it.
OpenFailure failureOf(GError* error, OpenFailure::Reason reason) {
    if (!error)
        return {reason, QString()};
    const QString detail = QString::fromUtf8(error->message);
    g_error_free(error);
    return {reason, detail};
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
    if (ids.isEmpty() && applicationId != otherSystemsOnly)
        ids << applicationId + QStringLiteral(".desktop");
    return ids;
}

std::optional<QStringList> GioWorkspace::handlersForScheme(const QString& scheme) {
    if (!gio().isLoaded())
        return std::nullopt;
    const QByteArray contentType = "x-scheme-handler/" + scheme.toUtf8();
    GList* infos = gio().allForType(contentType.constData());
    if (!infos)
        return std::nullopt;
    QStringList ids;
    for (GList* it = infos; it; it = it->next) {
        auto* info = static_cast<GAppInfo*>(it->data);
        if (const char* id = gio().idOf(info))
            ids << applicationIdForDesktopId(QString::fromUtf8(id));
    }
    g_list_free_full(infos, gio().unref);
    return ids;
}

OpenResult GioWorkspace::openDefault(const QString& address) {
    if (!gio().isLoaded())
        return gioMissing();
    const QByteArray uri = address.toUtf8();
    GError* error = nullptr;
    if (gio().launchDefaultForUri(uri.constData(), nullptr, &error))
        return std::nullopt;
    // GIO says "not supported" when no application is registered for the address's scheme.
    const bool noHandler = error && error->domain == gio().ioErrorQuark() && error->code == G_IO_ERROR_NOT_SUPPORTED;
    return failureOf(error, noHandler ? OpenFailure::Reason::NoBrowser : OpenFailure::Reason::StartFailed);
}

OpenResult GioWorkspace::openWith(const QString& applicationId, const QStringList& addresses) {
    if (!gio().isLoaded())
        return gioMissing();
    for (const QString& desktopId : desktopIdsForApplicationId(applicationId)) {
        // A desktop entry is an application: the object is its own GAppInfo interface.
        AppInfoPtr info(reinterpret_cast<GAppInfo*>(gio().desktopAppInfoNew(desktopId.toUtf8().constData())));
        if (!info)
            continue;
        std::vector<QByteArray> uris;
        GList* list = nullptr;
        for (const QString& address : addresses)
            uris.push_back(address.toUtf8());
        for (auto it = uris.rbegin(); it != uris.rend(); ++it)
            list = g_list_prepend(list, const_cast<char*>(it->constData()));
        GError* error = nullptr;
        const bool launched = gio().launchUris(info.get(), list, nullptr, &error);
        g_list_free(list);
        if (launched)
            return std::nullopt;
        return failureOf(error, OpenFailure::Reason::StartFailed);
    }
    return OpenFailure{OpenFailure::Reason::NotInstalled, QString()};
}

} // namespace tarvolin
