// The part of AppKit that the launcher uses, declared from Apple's documentation for compiling the
// macOS sources on Linux (syntax only). Every declaration names the macOS that brought it, and a
// deprecated one the macOS that deprecated it.
#pragma once

#include <Foundation/Foundation.h>

@class NSWindow;

typedef NSInteger NSWindowLevel;
/// Above ordinary windows, below the menu bar and modal panels.
static const NSWindowLevel NSFloatingWindowLevel = 3;

TARVOLIN_MACOS_SINCE(10.0) @interface NSView : NSObject
/// The window the view is in, or nil.
@property(readonly) NSWindow* window;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSWindow : NSObject
@property NSWindowLevel level;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSApplication : NSObject
/// Asks the system to make this application the active one (it may decline, for the user's sake).
- (void)activate TARVOLIN_MACOS_SINCE(14.0);
- (void)activateIgnoringOtherApps:(BOOL)ignoreOtherApps TARVOLIN_MACOS_DEPRECATED(10.0, 14.0, "activate");
@end

/// The shared application object.
extern NSApplication* NSApp TARVOLIN_MACOS_SINCE(10.0);

TARVOLIN_MACOS_SINCE(10.6) @interface NSRunningApplication : NSObject
@end

/// How an application is launched for a request to open something.
TARVOLIN_MACOS_SINCE(10.15) @interface NSWorkspaceOpenConfiguration : NSObject
+ (instancetype)configuration;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSWorkspace : NSObject
@property(class, readonly) NSWorkspace* sharedWorkspace;
/// The applications that can open the address, the default handler first.
- (NSArray<NSURL*>*)URLsForApplicationsToOpenURL:(NSURL*)url TARVOLIN_MACOS_SINCE(12.0);
/// Opens the address with the default application for it; false when that could not be done.
- (BOOL)openURL:(NSURL*)url TARVOLIN_MACOS_SINCE(10.0);
/// The default application for the address, or nil when none is registered for it.
- (NSURL*)URLForApplicationToOpenURL:(NSURL*)url TARVOLIN_MACOS_SINCE(10.6);
/// Where the application with this bundle identifier is, or nil when it is not installed.
- (NSURL*)URLForApplicationWithBundleIdentifier:(NSString*)bundleIdentifier TARVOLIN_MACOS_SINCE(10.6);
/// Opens the addresses in the application, launching it if needed; the handler runs on a queue of the
/// system's once the launch is done or has failed.
- (void)openURLs:(NSArray<NSURL*>*)urls
    withApplicationAtURL:(NSURL*)applicationURL
           configuration:(NSWorkspaceOpenConfiguration*)configuration
       completionHandler:(void (^)(NSRunningApplication* app, NSError* error))completionHandler
    TARVOLIN_MACOS_SINCE(10.15);
@end
