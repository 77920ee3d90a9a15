# Checks of the tree and of the built library that are not test programs: the exported
# symbols against their checked-in list (tests/data/exports.txt; rewrite it with
# scripts/check_exports.sh --write when an export is added on purpose).
add_test(NAME exports_golden
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_exports.sh $<TARGET_FILE:zulerunt>
                 ${CMAKE_CURRENT_LIST_DIR}/data/exports.txt)
# The comparison itself must notice a change: a list with one name dropped and one name
# added is refused.
add_test(NAME exports_check_refuses_change
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/scripts/exports_check.sh
                 ${PROJECT_SOURCE_DIR}/scripts/check_exports.sh $<TARGET_FILE:zulerunt>
                 ${CMAKE_CURRENT_LIST_DIR}/data/exports.txt)
# Every predefined atom's constant is made from its row of symbols/predefined_atoms.inc: no
# source of the runtime, the host, the nation library or the drivers writes one out again.
add_test(NAME atom_numbers_written_once
         COMMAND bash -c "! grep -rnE 'kSym[A-Za-z0-9_]+ *= *[0-9]' src tools nation drivers"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
# The environment is read through platform::env_get: no source of the runtime outside
# src/platform calls getenv itself.
add_test(NAME environment_through_platform
         COMMAND bash -c "! grep -rnwE '(secure_)?getenv' src | grep -v '^src/platform/'"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
# The include edges between the subsystems follow scripts/layers.txt, and the check refuses
# each kind of offence on a small tree of its own.
add_test(NAME layers
         COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/check_layers.py ${PROJECT_SOURCE_DIR})
add_test(NAME layers_check_refuses_bad_includes
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/scripts/layers_check.sh
                 ${PROJECT_SOURCE_DIR}/scripts/check_layers.py)
# Settings go to ZuSetting, ZUDBRDDInfo and the database layer's table by their ZU_SET_ names
# from include/zuleno/settings.inc.
add_test(NAME setting_numbers_by_name
         COMMAND bash -c "! grep -rnE '(ZuSetting|ZUDBRDDInfo|[^_a-z]setting)\\( *[0-9]|registry_switch\\([^,]*, *[0-9]' src tools nation drivers"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
# General error codes, nation message numbers and processor-fault codes are written by their
# names from include/zuleno/gencodes.inc, natmsgs.inc (with the range bases in nation.h) and
# faults.inc: no source assigns a bare general code, raises an internal error under one,
# asks the nation library for a bare message number or types a fault code.
add_test(NAME general_codes_by_name
         COMMAND bash -c "! grep -rnE 'dwGenCode *= *[1-9]|internal_error\\((1|2|3|4|5|9|1[0-4]|2[0-9]|3[0-9]|50|51|54), |raise_missing_entry\\([0-9]|post\\(a, *[0-9]' src tools nation drivers"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
add_test(NAME nation_message_numbers_by_name
         COMMAND bash -c "! grep -rnE '(message_text|library_text)\\( *[0-9]|\\{ *(4[01][0-9][0-9]|8[12][0-9][0-9]|16[3-9][0-9][0-9]|17[0-9][0-9][0-9]) *(\\+[^,]*)?, *\"' src tools nation drivers"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
add_test(NAME fault_codes_by_name
         COMMAND bash -c "! grep -rnE '0x[8Cc]00000([1-9A-Fa-f][0-9A-Fa-f]|0[1-9A-Fa-f])u?\\b' src tools nation drivers --include=*.cpp --include=*.S --include=*.inc --exclude=faults.inc"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
# Error-record subcodes of the database layer and its drivers are written by their ZU_DBSUB_
# names from include/zuleno/dbcodes.inc: no source stores, raises or describes a bare subcode
# (1000 to 2099, after a general code or in ArgError) or keeps a local constant for one.
add_test(NAME db_subcodes_by_name
         COMMAND bash -c "! grep -rnE 'dwSubCode *= *(1[0-9]{3}|20[0-9]{2})\\b|(ZU_EG_[A-Z_]+|post\\([^,]*, *[0-9]+), *(1[0-9]{3}|20[0-9]{2})\\b|ArgError\\([^,]*, *[1-9]|\\{ *(1[0-9]{3}|20[0-9]{2}), *\"|kSub[A-Za-z0-9_]* *= *[0-9]' src tools nation drivers"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
# The count word is read through the ZU_COUNT_ macros of include/zuleno/callconv.h: no source
# masks a count word (a count, a count word read through a pointer) by hand.
add_test(NAME count_word_by_macro
         COMMAND bash -c "! grep -rnE '[Cc]ount[A-Za-z_]*\\)? *& *0xFF|uint32_t \\*>\\([^)]*\\)\\)? *& *0xFF' src tools nation drivers tests include --exclude=callconv.h"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
# The list of register-convention entries in docs/architecture.md is the one made from
# include/zuleno/regconv.inc.
add_test(NAME register_convention_list
         COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/regconv_list.py ${PROJECT_SOURCE_DIR} --check)
add_test(NAME register_convention_check_refuses_change
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/scripts/regconv_check.sh
                 ${PROJECT_SOURCE_DIR}/scripts/regconv_list.py ${PROJECT_SOURCE_DIR})
