# The example native extension (examples/extension, ZUEXT.DLL) loaded by the host of the
# build, and the whole installation used from outside the tree: cmake --install into a
# temporary prefix, the extension and a C program built there with pkg-config, the installed
# host running the extension's functions.
add_test(NAME extension_host
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/extension/check.sh $<TARGET_FILE:zuleno>
                 $<TARGET_FILE:zuext>)
set(zu_install_cflags "")
if(ZU_SANITIZE)
  # The installed runtime is a sanitizer build: what links it needs the same runtimes.
  set(zu_install_cflags "-fsanitize=address,undefined")
endif()
add_test(NAME extension_install
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/extension/install.sh ${CMAKE_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} "${zu_install_cflags}")
set_tests_properties(extension_host extension_install PROPERTIES TIMEOUT 180)
set_tests_properties(extension_install PROPERTIES SKIP_RETURN_CODE 77)
