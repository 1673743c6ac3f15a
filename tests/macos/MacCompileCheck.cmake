# The macOS compile check: every source that the macOS build compiles is compiled here as macOS
# compiles it, syntax only, with clang for arm64-apple-macosN (N the deployment target), Debian's Qt
# headers, the C and C++ library headers of Debian's arm64 cross packages, and declaration headers of
# our own for the Apple API the code uses (sdk/). What is compiled is read from the build itself: the
# sources of every target in src/ and tests/ (and their subfolders) that is not Linux-only, less
# TARVOLIN_LINUX_SOURCES, plus TARVOLIN_MACOS_SOURCES, each with its target's include folders and
# definitions.

# Run at the end of the top-level folder, once every target has all its sources.
function(tarvolin_mac_compile_check)
  set(out ${CMAKE_BINARY_DIR}/mac-compile-check)
  file(REMOVE_RECURSE ${out}) # a target gone or become Linux-only leaves no description behind
  set(targets)
  set(dirs ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  set(all_dirs)
  while(dirs) # with their subfolders, however deep
    list(POP_FRONT dirs dir)
    list(APPEND all_dirs ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  foreach(dir ${all_dirs})
    get_property(in_dir DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${in_dir})
      get_target_property(type ${target} TYPE)
      get_target_property(linux_only ${target} TARVOLIN_LINUX_ONLY)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$" AND NOT linux_only)
        list(APPEND targets ${target})
      endif()
    endforeach()
  endforeach()
  set(descriptions)
  foreach(target ${targets})
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(extra)
    if(target STREQUAL "tarvolin_launcher")
      set(extra ${TARVOLIN_MACOS_SOURCES})
    endif()
    set(description ${out}/${target}.txt)
    file(GENERATE OUTPUT ${description} CONTENT
"target ${target}
folder ${source_dir}
autogen ${binary_dir}/${target}_autogen/include
source $<JOIN:$<TARGET_PROPERTY:${target},SOURCES>;${extra},\nsource >
include $<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\ninclude >
define $<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,\ndefine >
option $<JOIN:$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>,\noption >
")
    list(APPEND descriptions ${description})
  endforeach()
  string(REPLACE ";" "\n" linux_sources "${TARVOLIN_LINUX_SOURCES}")
  string(REPLACE ";" "\n" linux_definitions "${TARVOLIN_LINUX_DEFINITIONS}")
  file(GENERATE OUTPUT ${out}/linux-only.txt CONTENT "${linux_sources}\n${linux_definitions}\n")
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(TARVOLIN_MAC_CHECK_CLANG ${CMAKE_CXX_COMPILER})
else()
  find_program(TARVOLIN_MAC_CHECK_CLANG NAMES clang++ clang++-14 REQUIRED)
endif()
set(mac_check_arguments
  --descriptions ${CMAKE_BINARY_DIR}/mac-compile-check --source-dir ${PROJECT_SOURCE_DIR}
  --binary-dir ${CMAKE_BINARY_DIR} --sdk ${CMAKE_CURRENT_LIST_DIR}/sdk
  --qt-include ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS} --macos ${CMAKE_OSX_DEPLOYMENT_TARGET}
  --clang ${TARVOLIN_MAC_CHECK_CLANG} --jobs 4)
add_test(NAME macos_compile_check
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_mac_compile.py ${mac_check_arguments})
# Each mutation of a copy of the sources must make the check fail, for the reason it stands for.
add_test(NAME macos_compile_check_mutations
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/mutate_mac_sources.py
          ${CMAKE_CURRENT_LIST_DIR}/check_mac_compile.py ${mac_check_arguments})
set_tests_properties(macos_compile_check macos_compile_check_mutations PROPERTIES LABELS linux-only PROCESSORS 4
                     TIMEOUT 300)
