# The macOS bundle's identity, in one place for the bundle and for the test that reads its Info.plist.
set(TARVOLIN_BUNDLE_IDENTIFIER com.halvex.TarvolinLauncher)
set(TARVOLIN_BUNDLE_NAME "Tarvolin Launcher")
set(TARVOLIN_BUNDLE_EXECUTABLE "Tarvolin Launcher") # the bundle's executable bears its name
set(TARVOLIN_BUNDLE_ICON TarvolinLauncher)
set(TARVOLIN_MINIMUM_MACOS ${CMAKE_OSX_DEPLOYMENT_TARGET})

# Writes an Info.plist for the bundle, or, with another identifier, for a test binary that embeds it.
function(tarvolin_info_plist output identifier)
  set(TARVOLIN_BUNDLE_IDENTIFIER ${identifier})
  configure_file(${PROJECT_SOURCE_DIR}/resources/Info.plist.in ${output} @ONLY)
endfunction()
