#pragma once

namespace tarvolin::launchenv {

/// Keeps a copy of the process's environment as it is now. Called first thing in main, before the
/// launcher changes its own environment (to keep its libraries from starting a bus of their own).
void remember();

/// The environment the service is started with: the one remembered, or the current one when
/// none was. A null-terminated array that stays valid for the process's life; reading it is
/// async-signal-safe, so a forked child may pass it to execve.
char* const* forService();

} // namespace tarvolin::launchenv
