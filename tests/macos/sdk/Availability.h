// Stand-in for the SDK's version numbers, for compiling the macOS sources on Linux. The oldest macOS
// comes from the compiler's target (-target arm64-apple-macosN); the newest is that of the SDK the
// bundle is built with (Xcode 16, macOS 15).
#pragma once

#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_12_0 120000
#define __MAC_13_0 130000
#define __MAC_14_0 140000
#define __MAC_15_0 150000
#define __MAC_NA 9999
#define __IPHONE_NA 99999
#define __TVOS_NA 99999
#define __WATCHOS_NA 99999

#define __MAC_OS_X_VERSION_MIN_REQUIRED __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#define __MAC_OS_X_VERSION_MAX_ALLOWED __MAC_15_0

// Each declaration of ours carries the versions it exists in: a call that the oldest macOS lacks and
// that no @available guards is then an error (-Wunguarded-availability-new), and so is a call of
// something that the oldest macOS already calls deprecated (-Wdeprecated-declarations).
#define TARVOLIN_MACOS_SINCE(version) __attribute__((availability(macos, introduced = version)))
#define TARVOLIN_MACOS_DEPRECATED(since, until, instead)                                                               \
    __attribute__((availability(macos, introduced = since, deprecated = until, replacement = instead)))
