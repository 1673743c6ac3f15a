// The part of Grand Central Dispatch that the launcher uses: running a block later on the main queue.
// Written from Apple's documentation for this check.
#pragma once

#include <Availability.h>

typedef void (^dispatch_block_t)(void);
typedef struct tarvolin_dispatch_queue* dispatch_queue_t;

/// The queue of the main thread, served by the application's run loop.
dispatch_queue_t dispatch_get_main_queue(void) TARVOLIN_MACOS_SINCE(10.6);
/// Puts the block on the queue and returns at once.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) TARVOLIN_MACOS_SINCE(10.6);
