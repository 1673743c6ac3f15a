# macOS: the launcher as the bundle "Tarvolin Launcher.app", with its Info.plist and icon. Installing it
# (`cmake --install`) adds Qt's frameworks and plugins with macdeployqt and signs the bundle ad hoc;
# the target macos-zip installs it into the build folder and zips it with ditto.
include(${PROJECT_SOURCE_DIR}/cmake/MacBundle.cmake)

set(info_plist ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)
tarvolin_info_plist(${info_plist} ${TARVOLIN_BUNDLE_IDENTIFIER})

# The icon is drawn from the tray icon's artwork on the build machine: rsvg-convert (Homebrew's
# librsvg) rasterises it, iconutil (Xcode's command-line tools) packs the sizes into an .icns.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICONUTIL iconutil REQUIRED)
set(icns ${CMAKE_CURRENT_BINARY_DIR}/${TARVOLIN_BUNDLE_ICON}.icns)
add_custom_command(OUTPUT ${icns}
  COMMAND ${CMAKE_COMMAND} -DSVG=${PROJECT_SOURCE_DIR}/resources/tarvolin-launcher.svg -DOUTPUT=${icns}
          -DRSVG_CONVERT=${RSVG_CONVERT} -DICONUTIL=${ICONUTIL} -P ${PROJECT_SOURCE_DIR}/cmake/MakeIcns.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/tarvolin-launcher.svg ${PROJECT_SOURCE_DIR}/cmake/MakeIcns.cmake
  COMMENT "Drawing the bundle's icon"
  VERBATIM)
target_sources(tarvolin-launcher PRIVATE ${icns})
set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)

set_target_properties(tarvolin-launcher PROPERTIES
  MACOSX_BUNDLE TRUE
  OUTPUT_NAME ${TARVOLIN_BUNDLE_EXECUTABLE}
  MACOSX_BUNDLE_INFO_PLIST ${info_plist})

find_program(MACDEPLOYQT macdeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
install(TARGETS tarvolin-launcher BUNDLE DESTINATION .)
install(CODE "set(TARVOLIN_APP \"\${CMAKE_INSTALL_PREFIX}/${TARVOLIN_BUNDLE_NAME}.app\")
set(MACDEPLOYQT \"${MACDEPLOYQT}\")
set(QT_LIBRARIES \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBS}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/DeployMacBundle.cmake)

set(stage ${CMAKE_BINARY_DIR}/macos-bundle)
set(zip ${CMAKE_BINARY_DIR}/TarvolinLauncher-${PROJECT_VERSION}-macos.zip)
add_custom_target(macos-zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage}
  COMMAND ditto -c -k --keepParent "${stage}/${TARVOLIN_BUNDLE_NAME}.app" ${zip}
  DEPENDS tarvolin-launcher
  COMMENT "Installing, signing and zipping ${TARVOLIN_BUNDLE_NAME}.app"
  VERBATIM)
