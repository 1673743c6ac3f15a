// The Apple event codes that the launcher names, from Apple's documentation of the Apple Event
// Manager, for this check.
#pragma once

typedef unsigned int FourCharCode;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;

/// The class of the events that every application handles (open, reopen, quit, ...).
enum : AEEventClass { kCoreEventClass = 'aevt' };
/// Sent to a running application that the user opens again.
enum : AEEventID { kAEReopenApplication = 'rapp' };
