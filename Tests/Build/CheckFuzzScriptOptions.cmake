# Runs Tools/fuzz with options that must end before any build: its help
# prints the usage and succeeds, a mistyped option or a misplaced word
# fails with a message naming it. A `cmake` first on PATH notes every call
# and fails, so a run that starts a build shows. Run by ctest with
# -DSCRIPT=<Tools/fuzz> -DWORK=<scratch folder>.
set(stub_dir ${WORK}/stub)
set(build_note ${WORK}/build-started)
file(MAKE_DIRECTORY ${stub_dir})
file(WRITE ${stub_dir}/cmake "#!/bin/sh\necho \"$*\" >> '${build_note}'\nexit 1\n")
file(CHMOD ${stub_dir}/cmake PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# name | arguments, blank-separated | expected exit: 0 or "fail" | text the output shows
set(cases
  "help|--help|0|--smoke"
  "short help|-h|0|--compare"
  "help after other options|--build build/dev --smoke --help|0|seconds-per-target"
  "unknown option|--bogus|fail|unknown option --bogus"
  "unknown option among the targets|3 Reader --fast|fail|unknown option --fast"
  "seconds that are no number|--smoke abc|fail|'abc'"
  "a build folder missing|--build|fail|--build needs a build folder"
  "sequences missing|--compare|fail|--compare needs a number of sequences"
  "a word past the seed|--compare 10 3 4|fail|'4'")

set(failures "")
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 arguments)
  list(GET fields 2 expected)
  list(GET fields 3 shows)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  file(REMOVE ${build_note})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PATH=${stub_dir}:$ENV{PATH}" bash ${SCRIPT} ${arguments}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(EXISTS ${build_note})
    file(READ ${build_note} calls)
    string(APPEND failures "${name}: started a build (cmake ${calls})\n")
  endif()
  if(expected STREQUAL "0" AND NOT result EQUAL 0)
    string(APPEND failures "${name}: exit ${result}, expected 0\n${err}\n")
  elseif(expected STREQUAL "fail" AND result EQUAL 0)
    string(APPEND failures "${name}: succeeded, expected a failure\n")
  endif()
  string(FIND "${out}${err}" "${shows}" at)
  if(at EQUAL -1)
    string(APPEND failures "${name}: the output lacks \"${shows}\":\n${out}${err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
