# Run after a test program is linked: lists the program's tests (without
# the ones that run alone) and writes the CTest entries of its shards to
# OUT, so that the shard count follows the tests the program holds,
# parameterised ones and their instances included.
#
# PROGRAM     the test program
# NAME        its name, the entries' prefix
# FILTER      a GoogleTest filter for the listing and every shard, or empty
# PER_SHARD   about this many tests a shard
# WEIGHT      the cost of one test, for the order CTest starts entries in
# FIXED_COST  when set, every shard's cost instead
# WORKDIR     the entries' working folder
# RUNTIME     the folder under which each entry gets a runtime folder
# OUT         the CTest file written
set(filter_args)
if(FILTER)
  set(filter_args "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND ${PROGRAM} --gtest_list_tests ${filter_args}
                WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors)
if(NOT listed EQUAL 0)
  # The program does not even list its tests: one entry that runs it, so
  # that the test step fails and shows why.
  file(WRITE ${OUT} "add_test(${NAME}.listing ${PROGRAM} --gtest_list_tests)\n"
                    "set_tests_properties(${NAME}.listing PROPERTIES WORKING_DIRECTORY ${WORKDIR})\n")
  return()
endif()
# A test's line is indented; its suite's line is not.
string(REGEX MATCHALL "\n  [^\n]+" tests "\n${listing}")
list(LENGTH tests count)
math(EXPR shards "(${count} + ${PER_SHARD} - 1) / ${PER_SHARD}")
if(shards LESS 1)
  set(shards 1)
endif()
if(FIXED_COST)
  set(cost ${FIXED_COST})
else()
  math(EXPR cost "${WEIGHT} * ((${count} + ${shards} - 1) / ${shards})")
endif()
set(text "# ${count} tests in ${shards} shards, written when ${NAME} was built.\n")
math(EXPR last "${shards} - 1")
foreach(index RANGE ${last})
  set(test_name ${NAME}.shard${index}of${shards})
  set(folder ${RUNTIME}/${test_name})
  file(MAKE_DIRECTORY ${folder})
  string(APPEND text
    "add_test(${test_name} ${PROGRAM} ${filter_args})\n"
    "set_tests_properties(${test_name} PROPERTIES WORKING_DIRECTORY ${WORKDIR} COST ${cost} TIMEOUT 600\n"
    "  ENVIRONMENT \"GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};XDG_RUNTIME_DIR=${folder}\")\n")
endforeach()
file(WRITE ${OUT} "${text}")
