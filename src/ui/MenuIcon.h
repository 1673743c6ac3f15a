#pragma once

#include <QIcon>

namespace tarvolin {

/// The tray icon, "MenuIcon": the artwork of resources/MenuIcon.svg (a dark disc with a light rim and
/// a light play mark, readable on light and dark panels), drawn in code at the tray's sizes so that
/// no image reader or SVG renderer has to load when the launcher starts.
QIcon menuIcon();

} // namespace tarvolin
