#pragma once

class QComboBox;

namespace tarvolin::accessibility {

/// Teaches Qt's accessibility the launcher's own controls: the Preferences window as a dialog, the
/// home-page link as a link, and lists whose unavailable items a screen reader hears as unavailable.
/// Once per process, before any of them is asked for; it costs nothing until a screen reader asks.
void install();

/// Makes the items of the combo box's list report whether they can be chosen (Qt's own list reports
/// every item as available, however greyed out it is drawn).
void reportItemAvailability(QComboBox& combo);

} // namespace tarvolin::accessibility
