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
