#pragma once

#include <QIcon>
#include <QImage>

namespace tarvolin {

/// What the tray icon tells at a glance: whether the service runs, or is on its way.
enum class ServiceShown { Stopped, Starting, Running };

/// How the icon is coloured. A panel icon keeps its own colours: dark shapes with a light edge, read
/// on light and dark panels alike. A template (the macOS menu bar) is used as an alpha mask only, so
/// its holes carry the marks that a panel icon paints in light.
enum class IconStyle { Panel, Template };

/**
 * The tray icon, "MenuIcon", for the service's state, told apart by shape so that it still reads as
 * a mask: running is a filled disc with a play mark, stopped a ring around a stop square, starting
 * three quarters of the ring, empty inside. Drawn in
 * code at the tray's sizes, so that no image reader or SVG renderer loads when the launcher starts.
 */
QIcon menuIcon(ServiceShown state);

/// One size of the artwork, in the given style.
QImage drawMenuIcon(ServiceShown state, IconStyle style, int size);

} // namespace tarvolin
