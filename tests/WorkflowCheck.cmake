# Fails when a CI workflow is not what GitHub accepts: each .github/workflows/*.yml is checked against
# the schema of workflow files by action-validator, at the version tools/workflow-check pins (installed
# by tools/install-deps test).
#   cmake -DSOURCE_DIR=… -P WorkflowCheck.cmake
set(validator ${SOURCE_DIR}/tools/workflow-check/node_modules/.bin/action-validator)
if(NOT EXISTS ${validator})
  message(FATAL_ERROR "action-validator is not installed: run tools/install-deps test")
endif()
file(GLOB workflows ${SOURCE_DIR}/.github/workflows/*.yml ${SOURCE_DIR}/.github/workflows/*.yaml)
if(NOT workflows)
  message(FATAL_ERROR "no workflow found in ${SOURCE_DIR}/.github/workflows")
endif()
set(failed)
foreach(workflow ${workflows})
  execute_process(COMMAND ${validator} ${workflow} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND failed ${workflow})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "not a valid workflow: ${failed}")
endif()
