#pragma once

#include "platform/LoginItem.h"

namespace tarvolin {

/// The launcher's own bundle as a login item of the system (Service Management's main app service).
/// The system keeps the state; the user can also change it in System Settings, Login Items.
class MacLoginItem final : public LoginItem {
public:
    State state() override;
    bool setEnabled(bool enabled, QString* error) override;
};

} // namespace tarvolin
