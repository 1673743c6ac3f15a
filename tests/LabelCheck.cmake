# What the macOS workflow leaves out (ctest -LE linux-only) is exactly what needs Linux: GIO, Xvfb,
# the D-Bus tray, /proc and the pinned format check. Test discovery once dropped a test's second label
# silently; this reads the labels as ctest itself sees them.
#   cmake -DBUILD_DIR=… -P LabelCheck.cmake
function(tests_with_label label out)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD_DIR} -N -L "^${label}$"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests labelled ${label}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${listing}")
  list(TRANSFORM lines REPLACE "Test +#[0-9]+: " "")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

tests_with_label(linux-only linux_only)
tests_with_label(integration integration)
tests_with_label(e2e e2e)

foreach(prefix unit_tests. settings_tests. folder_check_tests. properties_reader_tests. preferences_tests. single_instance_tests. dialog_tests.
               process_end_tests. macos_icon_set)
  set(found ${linux_only})
  list(FILTER found INCLUDE REGEX "^${prefix}")
  if(found)
    message(FATAL_ERROR "${found} would not run on macOS, but it needs nothing of Linux's")
  endif()
endforeach()
if(NOT CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
  return() # the Linux-only tests are not even built here
endif()
foreach(prefix browser_tests. service_tests. lifecycle_tests. firefox_e2e. launcher_e2e. tray_e2e. wayland_e2e.
               status_item_tests. start_at_login_tests. control_e2e. format_check settings_file_tests.
               single_instance_xdg_tests. macos_compile_check workflow_check)
  set(found ${linux_only})
  list(FILTER found INCLUDE REGEX "^${prefix}")
  if(NOT found)
    message(FATAL_ERROR "no test of ${prefix} is labelled linux-only")
  endif()
endforeach()
# A linux-only test keeps its other label.
foreach(pair "browser_tests.;integration" "launcher_e2e.;e2e")
  list(GET pair 0 prefix)
  list(GET pair 1 label)
  set(found ${${label}})
  list(FILTER found INCLUDE REGEX "^${prefix}")
  if(NOT found)
    message(FATAL_ERROR "the tests of ${prefix} lost their label ${label}")
  endif()
endforeach()
