#pragma once

#include <QtGlobal>

namespace tarvolin::test {

/// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
quint16 freePort();

} // namespace tarvolin::test
