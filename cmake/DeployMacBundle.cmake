# Run by `cmake --install` on macOS, once the bundle is in place: Qt's frameworks and plugins go into
# it, then the whole bundle is signed ad hoc (no identity: it runs where it is built, and Apple silicon
# runs nothing unsigned). A bundle for other people needs a Developer ID signature and notarisation.
message(STATUS "Deploying Qt into ${TARVOLIN_APP}")
# Homebrew keeps Qt's modules in formulae of their own: macdeployqt (in qttools) is told where the
# base modules' frameworks are. It can still leave a reference unresolved without failing; the macOS
# workflow checks the deployed bundle (tools/check-mac-bundle).
execute_process(COMMAND "${MACDEPLOYQT}" "${TARVOLIN_APP}" -always-overwrite "-libpath=${QT_LIBRARIES}"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Signing ${TARVOLIN_APP} ad hoc")
execute_process(COMMAND codesign --force --deep --sign - "${TARVOLIN_APP}" COMMAND_ERROR_IS_FATAL ANY)
