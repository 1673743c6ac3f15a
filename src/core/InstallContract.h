#pragma once

// What the launcher relies on in a Tarvolin install folder. Files are addressed by appending these
// names, leading "/" included, to the folder's path as plain text.
namespace tarvolin::install {

inline constexpr const char* startScript = "/runTarvolin.command";
inline constexpr const char* propertiesFile = "/config/tarvolin.properties";
inline constexpr const char* runnerPage = "/web/runner/runner.html";

// Keys of the properties file that the launcher takes.
inline constexpr const char* mainUrlKey = "MAIN_URL";
inline constexpr const char* schedulerUrlKey = "MAIN_SCHEDULER_URL";
inline constexpr const char* testsLocationKey = "TESTS_LOC";

inline constexpr const char* shell = "/bin/bash";
inline constexpr const char* debugArgument = "debug";

} // namespace tarvolin::install
