#pragma once

namespace tarvolin {

/**
 * What the service is doing, as the menu, the icon and the control interface show it. Starting: the
 * service's process runs but its main address does not answer yet. Stopping: a stop was asked for and
 * its grace period is running.
 */
enum class ServiceState { Stopped, Starting, Running, Stopping };

/// The state's name on the control interface.
constexpr const char* serviceStateName(ServiceState state) {
    switch (state) {
    case ServiceState::Stopped:
        return "stopped";
    case ServiceState::Starting:
        return "starting";
    case ServiceState::Running:
        return "running";
    case ServiceState::Stopping:
        return "stopping";
    }
    return "stopped";
}

} // namespace tarvolin
