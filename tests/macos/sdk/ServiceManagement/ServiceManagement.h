// The part of Service Management that the launcher uses (the application itself as a login item),
// declared from Apple's documentation for compiling the macOS sources on Linux (syntax only).
#pragma once

#include <Foundation/Foundation.h>

/// Where a registration stands.
typedef enum TARVOLIN_MACOS_SINCE(13.0) SMAppServiceStatus : NSInteger {
    SMAppServiceStatusNotRegistered = 0,    ///< never registered, or unregistered since
    SMAppServiceStatusEnabled = 1,          ///< registered and allowed to run
    SMAppServiceStatusRequiresApproval = 2, ///< registered, waiting for the user's consent in System Settings
    SMAppServiceStatusNotFound = 3,         ///< the system finds nothing to register
} SMAppServiceStatus;

TARVOLIN_MACOS_SINCE(13.0) @interface SMAppService : NSObject
/// The running application itself, as a login item.
@property(class, readonly) SMAppService* mainAppService;
@property(readonly) SMAppServiceStatus status;
/// False, with the reason in `error`, when the system refused.
- (BOOL)registerAndReturnError:(NSError**)error;
- (BOOL)unregisterAndReturnError:(NSError**)error;
@end
