#pragma once

#include <QString>

namespace tarvolin {

/// A path or an address to be set into a sentence. In a right-to-left layout it is isolated as
/// left-to-right text, so that its slashes and dots stay where they belong; elsewhere it is unchanged.
QString leftToRight(const QString& text);

} // namespace tarvolin
