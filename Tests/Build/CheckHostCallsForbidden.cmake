# Builds small translation units the way library and runtime files are built
# (with the forced header that forbids host calls): a file using only the
# stand-in must build, and each direct host call must stop the build with the
# header's message. Run by ctest with -DCOMPILER=... -DFLAGS=... -DWORK=...
set(allowed [=[
#include <string>
#include <fstream>
struct Stream { int open(int v) { return v; } int close() { return 0; } int system = 1; };
int Use() { Stream s; return s.open(1) + s.close() + s.system + static_cast<int>(std::to_string(7).size()); }
]=])

# One unit per forbidden call: its code, and the text its failed build must
# show (the forced header's message; for SDL, the missing declaration).
set(host_message "host call outside the stand-in")
set(forbidden fopen open printf rename unlink getenv system exit sdl)
set(code_fopen [=[void F() { std::fopen("a", "r"); }]=])
set(code_open [=[#include <fcntl.h>
int F() { return ::open("a", 0); }]=])
set(code_printf [=[void F() { std::printf("x"); }]=])
set(code_rename [=[void F() { std::rename("a", "b"); }]=])
set(code_unlink [=[#include <unistd.h>
void F() { unlink("a"); }]=])
set(code_getenv [=[const char* F() { return std::getenv("HOME"); }]=])
set(code_system [=[int F() { return std::system("ls"); }]=])
set(code_exit [=[void F() { std::exit(0); }]=])
set(code_sdl [=[#include <SDL2/SDL.h>
int F() { return SDL_Init(0); }]=])
set(expect_sdl "SDL_Init")

file(MAKE_DIRECTORY ${WORK})
function(build_unit name code result_var output_var)
  file(WRITE ${WORK}/${name}.cpp "#include <cstdio>\n#include <cstdlib>\n${code}\n")
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -O0 ${FLAGS} -c ${WORK}/${name}.cpp -o ${WORK}/${name}.o
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

build_unit(allowed "${allowed}" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "code that uses no host call failed to build:\n${output}")
endif()

set(failures "")
foreach(name ${forbidden})
  set(expected "${host_message}")
  if(DEFINED expect_${name})
    set(expected "${expect_${name}}")
  endif()
  build_unit(${name} "${code_${name}}" result output)
  if(result EQUAL 0)
    string(APPEND failures "${name}: built although it calls the host directly\n")
  elseif(NOT output MATCHES "${expected}")
    string(APPEND failures "${name}: failed for another reason:\n${output}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
