# Run after a test program is linked: lists the program's tests (without
# the ones that run alone) and writes the CTest entries of its shards to
# OUT, so that the shards follow the tests the program holds,
# parameterised ones and their instances included.
#
# The tests are dealt out by their cost, in the order the program lists
# them: a shard takes the next tests while their costs together stay within
# SHARD_COST, so a long test gets a shard of its own and the tests of one
# suite (which may share what their suite sets up) stay together. Each shard
# runs its own tests by name.
#
# PROGRAM     the test program
# NAME        its name, the entries' prefix
# FILTER      a GoogleTest filter of the tests to leave out ("-A.*:B.c"), or
#             empty
# TEST_COST   the cost of one of the program's tests not named in COSTS, in
#             seconds of one core
# SHARD_COST  the most a shard should cost, in the same seconds
# COSTS       a file of the tests that cost more or less than TEST_COST: a
#             line "program pattern seconds" (the pattern as in a GoogleTest
#             filter, with * and ?; the first that matches holds; "#" starts
#             a comment)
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

# The program's own lines of the costs file, each pattern as a regular
# expression.
set(patterns)
set(pattern_costs)
if(COSTS AND EXISTS ${COSTS})
  file(STRINGS ${COSTS} cost_lines)
  foreach(line IN LISTS cost_lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([0-9]+(\\.[0-9]+)?)$")
      if(CMAKE_MATCH_1 STREQUAL NAME)
        set(pattern_cost ${CMAKE_MATCH_3})
        string(REPLACE "." "\\." pattern "${CMAKE_MATCH_2}")
        string(REPLACE "*" ".*" pattern "${pattern}")
        string(REPLACE "?" "." pattern "${pattern}")
        list(APPEND patterns "^${pattern}$")
        list(APPEND pattern_costs ${pattern_cost})
      endif()
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "${COSTS}: not a line \"program pattern seconds\": ${line}")
    endif()
  endforeach()
endif()
list(LENGTH patterns pattern_count)

# Costs are summed in milliseconds (CMake's arithmetic is whole numbers).
function(to_ms seconds out)
  if(seconds MATCHES "^([0-9]+)\\.([0-9]+)$")
    string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 fraction)
    math(EXPR ms "${CMAKE_MATCH_1} * 1000 + 1${fraction} - 1000")
  else()
    math(EXPR ms "${seconds} * 1000")
  endif()
  set(${out} ${ms} PARENT_SCOPE)
endfunction()
to_ms(${TEST_COST} default_ms)
to_ms(${SHARD_COST} shard_ms)

# A suite's line is not indented ("Suite." then, for a parameterised one,
# a comment); a test's is ("  Name", then maybe a comment).
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite)
set(shards)
set(shard_tests)
set(shard_costs)
set(current)
set(current_ms 0)
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+\\.)")
    set(suite ${CMAKE_MATCH_1})
    continue()
  elseif(NOT line MATCHES "^  ([^ ]+)")
    continue()
  endif()
  set(test ${suite}${CMAKE_MATCH_1})
  math(EXPR count "${count} + 1")
  set(test_ms ${default_ms})
  if(pattern_count GREATER 0)
    math(EXPR last_pattern "${pattern_count} - 1")
    foreach(index RANGE ${last_pattern})
      list(GET patterns ${index} pattern)
      if(test MATCHES "${pattern}")
        list(GET pattern_costs ${index} seconds)
        to_ms(${seconds} test_ms)
        break()
      endif()
    endforeach()
  endif()
  math(EXPR with_it "${current_ms} + ${test_ms}")
  if(current AND with_it GREATER shard_ms)
    list(APPEND shard_tests "${current}")
    list(APPEND shard_costs ${current_ms})
    set(current)
    set(current_ms 0)
  endif()
  if(current)
    string(APPEND current ":${test}")
  else()
    set(current ${test})
  endif()
  math(EXPR current_ms "${current_ms} + ${test_ms}")
endforeach()
if(current)
  list(APPEND shard_tests "${current}")
  list(APPEND shard_costs ${current_ms})
endif()
list(LENGTH shard_tests shards)

set(text "# ${count} tests in ${shards} shards of at most about ${SHARD_COST} s of one core, written when ${NAME} was built.\n")
if(shards GREATER 0)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    list(GET shard_tests ${index} tests)
    list(GET shard_costs ${index} ms)
    # CTest starts the costliest entries first (until it has timed them).
    math(EXPR cost "(${ms} + 999) / 1000")
    set(test_name ${NAME}.shard${index}of${shards})
    set(folder ${RUNTIME}/${test_name})
    file(MAKE_DIRECTORY ${folder})
    string(APPEND text
      "add_test(${test_name} ${PROGRAM} \"--gtest_filter=${tests}${FILTER}\")\n"
      "set_tests_properties(${test_name} PROPERTIES WORKING_DIRECTORY ${WORKDIR} COST ${cost} TIMEOUT 600\n"
      "  ENVIRONMENT \"XDG_RUNTIME_DIR=${folder}\")\n")
  endforeach()
endif()
file(WRITE ${OUT} "${text}")
