// What only macOS runs, kept to the calls that have no Qt counterpart: applications found and opened
// by bundle identifier, the floating window level, the application's activation and its reopen event,
// and the login item. Written from Apple's AppKit and Service Management documentation; built with ARC.
#include "platform/Activation.h"
#include "platform/MacLoginItem.h"
#include "platform/MacWorkspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#import <AppKit/AppKit.h>
#import <ServiceManagement/ServiceManagement.h>

#include <memory>
#include <utility>

// Receives the reopen Apple event, which the system sends to the running launcher when the user opens
// it again (Finder, Spotlight, `open`) instead of starting a second process.
@interface TarvolinReopenHandler : NSObject
- (instancetype)initWithCallback:(std::function<void()>)callback;
- (void)handleReopen:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
@end

@implementation TarvolinReopenHandler {
    std::function<void()> callback_;
}

- (instancetype)initWithCallback:(std::function<void()>)callback {
    if ((self = [super init]))
        callback_ = std::move(callback);
    return self;
}

- (void)handleReopen:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
    (void)event;
    (void)reply;
    // Apple events arrive on the main thread. The work (which may open an alert) runs once the event
    // has been answered.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = callback_] { callback(); }, Qt::QueuedConnection);
}

@end

namespace tarvolin {

std::optional<QStringList> MacWorkspace::handlersForScheme(const QString& scheme) {
    @autoreleasepool {
        NSURL* probe = QUrl(scheme + QStringLiteral("://localhost/")).toNSURL();
        if (!probe)
            return std::nullopt;
        QStringList identifiers;
        for (NSURL* application in [NSWorkspace.sharedWorkspace URLsForApplicationsToOpenURL:probe]) {
            if (NSString* identifier = [NSBundle bundleWithURL:application].bundleIdentifier)
                identifiers.append(QString::fromNSString(identifier));
        }
        return identifiers;
    }
}

namespace {

// The address's text as an NSURL, as written (NSURL itself percent-encodes what an address may not hold
// as it stands, such as letters beyond ASCII); nil when it is no address at all.
NSURL* urlOf(const QString& address) {
    return [NSURL URLWithString:address.toNSString()];
}

// AppKit gives no words of its own for a start that failed, nor for a text NSURL refuses.
OpenFailure startFailed() {
    return OpenFailure{OpenFailure::Reason::StartFailed, QString()};
}

} // namespace

OpenResult MacWorkspace::openDefault(const QString& address) {
    @autoreleasepool {
        NSURL* url = urlOf(address);
        if (!url)
            return startFailed();
        NSWorkspace* workspace = NSWorkspace.sharedWorkspace;
        if (![workspace URLForApplicationToOpenURL:url])
            return OpenFailure{OpenFailure::Reason::NoBrowser, QString()};
        if ([workspace openURL:url])
            return std::nullopt;
        return startFailed();
    }
}

OpenResult MacWorkspace::openWith(const QString& applicationId, const QStringList& addresses) {
    @autoreleasepool {
        NSWorkspace* workspace = NSWorkspace.sharedWorkspace;
        NSURL* application = [workspace URLForApplicationWithBundleIdentifier:applicationId.toNSString()];
        if (!application)
            return OpenFailure{OpenFailure::Reason::NotInstalled, QString()};
        NSMutableArray<NSURL*>* urls = [NSMutableArray arrayWithCapacity:static_cast<NSUInteger>(addresses.size())];
        for (const QString& address : addresses) {
            NSURL* url = urlOf(address);
            if (!url)
                return startFailed();
            [urls addObject:url];
        }
        // The completion handler runs on a queue of the system's, not on the main thread, so it must not
        // reach any Qt object; the outcome is not used anyway.
        [workspace openURLs:urls
            withApplicationAtURL:application
                   configuration:[NSWorkspaceOpenConfiguration configuration]
               completionHandler:^(NSRunningApplication*, NSError*){
               }];
        return std::nullopt;
    }
}

namespace {

QString consentNeeded() {
    return QStringLiteral("Allow Tarvolin Launcher under Login Items in System Settings to start it when you log in.");
}

} // namespace

// A registration that waits for the user's consent in System Settings starts nothing yet: off.
LoginItem::State MacLoginItem::state() {
    return SMAppService.mainAppService.status == SMAppServiceStatusEnabled ? State::On : State::Off;
}

bool MacLoginItem::setEnabled(bool enabled, QString* error) {
    @autoreleasepool {
        SMAppService* service = SMAppService.mainAppService;
        const SMAppServiceStatus before = service.status;
        if (enabled ? before == SMAppServiceStatusEnabled
                    : before == SMAppServiceStatusNotRegistered || before == SMAppServiceStatusNotFound)
            return true;
        // Registered already and still waiting for the user: registering again would only fail.
        if (enabled && before == SMAppServiceStatusRequiresApproval) {
            if (error)
                *error = consentNeeded();
            return false;
        }
        NSError* failure = nil;
        const BOOL done =
            enabled ? [service registerAndReturnError:&failure] : [service unregisterAndReturnError:&failure];
        if (done && (!enabled || service.status == SMAppServiceStatusEnabled))
            return true;
        if (error) {
            // Registered, but waiting for the user's consent.
            if (done)
                *error = consentNeeded();
            else
                *error = QStringLiteral("macOS did not change the login item: %1")
                             .arg(QString::fromNSString(failure.localizedDescription));
        }
        return false;
    }
}

std::unique_ptr<LoginItem> makeLoginItem() {
    return std::make_unique<MacLoginItem>();
}

} // namespace tarvolin

namespace tarvolin::activation {

namespace {

const char* const floatingProperty = "tarvolinFloatingLevel";

void applyFloatingLevel(QWidget* window) {
    // Under the Cocoa platform a top-level widget's native handle is its NSView, and the level belongs
    // to the view's window. Other platforms (offscreen, in tests) have no NSView: their handle is only a
    // number.
    if (QGuiApplication::platformName() != QLatin1String("cocoa"))
        return;
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window->winId());
    view.window.level = NSFloatingWindowLevel;
}

} // namespace

// Qt's stays-on-top hint would give the modal panel level, above alerts of other applications.
void setFloatingLevel(QWidget* window) {
    window->setProperty(floatingProperty, true);
    applyFloatingLevel(window);
}

void orderFront(QWidget* window) {
    activateApplication();
    window->show();
    window->raise();
    // Qt may make the native window anew, or set its level again, when it shows it: the floating level
    // is put back after every show.
    if (window->property(floatingProperty).toBool())
        applyFloatingLevel(window);
}

// The bundle's oldest macOS is 14, where activate replaced activateIgnoringOtherApps:.
void activateApplication() {
    [NSApp activate];
}

// Qt tells of a reopen only as the application becoming active, which it also tells at every other
// activation (ours before an alert, a click on one of our windows); the reopen Apple event is the one
// that means "opened again".
void onReopen(std::function<void()> reopened) {
    static TarvolinReopenHandler* handler = nil; // the Apple event manager does not keep it alive
    handler = [[TarvolinReopenHandler alloc] initWithCallback:std::move(reopened)];
    // AppKit installs its own reopen handler while the application finishes launching; ours replaces it
    // from the first turn of the run loop, which comes after that.
    dispatch_async(dispatch_get_main_queue(), ^{
      [NSAppleEventManager.sharedAppleEventManager setEventHandler:handler
                                                       andSelector:@selector(handleReopen:withReplyEvent:)
                                                     forEventClass:kCoreEventClass
                                                        andEventID:kAEReopenApplication];
    });
}

} // namespace tarvolin::activation
