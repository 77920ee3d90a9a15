# Scripts of the language run through the zuleno host: one test per tests/lang/NAME.zu,
# comparing its standard output with NAME.out (and, for scripts that must fail, standard
# error with NAME.err and the exit status with 1).
file(GLOB ZU_LANG_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/lang/*.zu)
foreach(script ${ZU_LANG_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME lang_${name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lang/run.sh $<TARGET_FILE:zuleno> ${script})
  set_tests_properties(lang_${name} PROPERTIES TIMEOUT 60)
endforeach()
