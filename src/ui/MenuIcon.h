#pragma once

#include <QIcon>
#include <QImage>

namespace tarvolin {

/// What the tray icon tells at a glance: what the service is doing.
enum class ServiceShown { Stopped, Starting, Running };

/// How the icon is coloured. A panel icon keeps its own colours: a disc that stands out from dark and
/// light panels alike by its fill or by its rim and mark. A template (the macOS menu bar) is used as
/// an alpha mask only: it keeps the stopped icon's dark rim and square, a ring around a square, and
/// cuts the light marks of the others out of their discs.
enum class IconStyle { Panel, Template };

/**
 * The tray icon, "MenuIcon", for the service's state, told apart by the mark in the disc, so that it
 * still reads as a mask and without colour: a stop square while stopped, an open ring (a spinner)
 * while starting, a play mark while running. The colours tell them apart as well: a light disc with a
 * dark rim while stopped, blue and green discs with a light rim while starting and running. Drawn in
 * code at the tray's sizes, so that no image reader or SVG renderer loads when the launcher starts.
 */
QIcon menuIcon(ServiceShown state);

/// One size of the artwork, in the given style.
QImage drawMenuIcon(ServiceShown state, IconStyle style, int size);

} // namespace tarvolin
