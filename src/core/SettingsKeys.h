#pragma once

// Every key the launcher keeps in its settings store, declared once. The key of an option equals
// the member name of its checkbox in the Preferences window.
namespace tarvolin {

struct SettingKey {
    const char* name;
};

namespace keys {
inline constexpr SettingKey tarvolinBasePath{"tarvolinBasePath"};
inline constexpr SettingKey optionStartServiceOnLaunch{"optionStartServiceOnLaunch"};
inline constexpr SettingKey optionStartServiceInDebugMode{"optionStartServiceInDebugMode"};
inline constexpr SettingKey optionShowServiceConsole{"optionShowServiceConsole"};
inline constexpr SettingKey optionRestartService{"optionRestartService"};
inline constexpr SettingKey optionOpenTarvolinClient{"optionOpenTarvolinClient"};
inline constexpr SettingKey optionOpenRunnerClient{"optionOpenRunnerClient"};
inline constexpr SettingKey optionOpenSchedulerClient{"optionOpenSchedulerClient"};
inline constexpr SettingKey optionClientBrowser{"optionClientBrowser"};
inline constexpr SettingKey tarvolinUrl{"tarvolinUrl"};
inline constexpr SettingKey runnerUrl{"runnerUrl"};
inline constexpr SettingKey schedulerUrl{"schedulerUrl"};
inline constexpr SettingKey testPath{"testPath"};
} // namespace keys

} // namespace tarvolin
