# The zuleno host as a person uses it: an interactive session in a terminal (tmux, with
# and without line editing), and the command line without a terminal (options, scripts on
# standard input, exit statuses).
add_test(NAME host_cli
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/host/cli.py $<TARGET_FILE:zuleno>)
add_test(NAME host_session
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/host/session.py $<TARGET_FILE:zuleno>
                 edit ${ZU_HOST_HAS_LIBEDIT})
add_test(NAME host_session_plain
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/host/session.py $<TARGET_FILE:zuleno>
                 plain ${ZU_HOST_HAS_LIBEDIT})
set_tests_properties(host_cli host_session host_session_plain PROPERTIES TIMEOUT 180)
# docs/functions.md is what the function tables say (regenerate: target functions_md).
add_test(NAME host_functions_doc
         COMMAND sh -c "\"$1\" --functions-md | diff -u \"$2\" -" sh $<TARGET_FILE:zuleno>
                 ${PROJECT_SOURCE_DIR}/docs/functions.md)
# The sample scripts run to their end without a message.
file(GLOB ZU_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.zu)
foreach(example ${ZU_EXAMPLES})
  get_filename_component(name ${example} NAME_WE)
  add_test(NAME example_${name}
           COMMAND sh -c "err=$(\"$1\" \"$2\" 2>&1 >/dev/null) && test -z \"$err\" || { echo \"$err\"; exit 1; }"
                   sh $<TARGET_FILE:zuleno> ${example})
endforeach()
