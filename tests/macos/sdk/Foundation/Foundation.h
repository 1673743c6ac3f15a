// The part of Foundation that the launcher's Objective-C++ uses, declared from Apple's documentation
// for compiling the macOS sources on Linux (syntax only: nothing here is ever linked). Every
// declaration names the macOS that brought it, so that an unguarded call of a newer one fails.
#pragma once

#include <Availability.h>
#include <CoreServices/CoreServices.h>
#include <TargetConditionals.h>
#include <dispatch/dispatch.h>

#include <stddef.h>

// On Apple silicon an Objective-C BOOL is the C++ bool (on Intel Macs it is a signed char).
typedef bool BOOL;
#define YES __objc_yes
#define NO __objc_no
#ifndef nil
#define nil nullptr
#endif

typedef long NSInteger;
typedef unsigned long NSUInteger;

@class NSString;

/// The root of the class tree: allocation, initialisation and the identity of every object.
__attribute__((objc_root_class)) TARVOLIN_MACOS_SINCE(10.0) @interface NSObject { Class isa; }
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

/// What fast enumeration (`for (x in collection)`) asks of a collection.
typedef struct {
    unsigned long state;
    id __unsafe_unretained* itemsPtr;
    unsigned long* mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained[])buffer
                                    count:(NSUInteger)len;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSString : NSObject
@property(readonly) NSUInteger length;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSURL : NSObject
/// Nil when the text is no address; from macOS 14 on, characters an address may not hold as they stand
/// are percent-encoded first.
+ (instancetype)URLWithString:(NSString*)text;
@property(readonly, copy) NSString* absoluteString;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSArray<__covariant ObjectType> : NSObject<NSFastEnumeration>
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSMutableArray<ObjectType> : NSArray<ObjectType>
+ (instancetype)arrayWithCapacity:(NSUInteger)capacity;
- (void)addObject:(ObjectType)object;
@end

/// A bundle on disk (an application, a framework), read from its Info.plist.
TARVOLIN_MACOS_SINCE(10.0) @interface NSBundle : NSObject
+ (instancetype)bundleWithURL:(NSURL*)url TARVOLIN_MACOS_SINCE(10.6);
@property(readonly, copy) NSString* bundleIdentifier;
@end

TARVOLIN_MACOS_SINCE(10.0) @interface NSError : NSObject
@property(readonly, copy) NSString* localizedDescription;
@end

/// An Apple event or one of its parameters.
TARVOLIN_MACOS_SINCE(10.0) @interface NSAppleEventDescriptor : NSObject
@end

/// Routes incoming Apple events to the handlers the application registers.
TARVOLIN_MACOS_SINCE(10.0) @interface NSAppleEventManager : NSObject
+ (NSAppleEventManager*)sharedAppleEventManager;
/// The handler's selector takes the event and the reply, both NSAppleEventDescriptors.
- (void)setEventHandler:(id)handler
            andSelector:(SEL)handleEventSelector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID;
@end
