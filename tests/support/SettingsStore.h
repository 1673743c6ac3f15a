#pragma once

#include <QString>

namespace tarvolin::test {

/// Removes the whole settings store of that application name, so that a test leaves none behind. On
/// macOS the store is a defaults domain, which the defaults daemon keeps in the user's own
/// ~/Library/Preferences whatever HOME says: it is removed through the daemon, by its name. The
/// launcher's own store is never removed.
void removeStore(const QString& application);

} // namespace tarvolin::test
