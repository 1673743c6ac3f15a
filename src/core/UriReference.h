#pragma once

#include <QStringView>

namespace tarvolin {

/// Whether the text is a URI reference by RFC 3986 (a URI or a relative reference). The empty
/// text counts as none, although the grammar allows it.
bool formsUriReference(QStringView text);

} // namespace tarvolin
