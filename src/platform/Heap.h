#pragma once

namespace tarvolin::platform {

/// Sets how the process's heap treats large buffers; called once, first thing in main().
void tuneHeap();

} // namespace tarvolin::platform
