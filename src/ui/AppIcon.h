#pragma once

#include <QIcon>
#include <QImage>

namespace tarvolin {

/**
 * The application's own icon, for its windows: the artwork of resources/tarvolin-launcher.svg (the
 * desktop entry's and the package's icon), drawn in code so that no image reader loads at start.
 * It is no state picture: those belong to the tray alone.
 */
QIcon appIcon();

/// One size of the artwork.
QImage drawAppIcon(int size);

} // namespace tarvolin
