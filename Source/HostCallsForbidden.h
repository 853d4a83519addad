// Forced into every translation unit of the game library and the runtime.
// Both reach the host only through the stand-in's Windows-shaped exports, so
// that file rules (read-only files, letter case, the Z: drive), text formats
// and the program's exit path are the same everywhere. Calling one of the
// host's own file, print, environment or process functions from library or
// runtime code is an error at build time.
//
// A place that truly must reach the host moves into the stand-in behind an
// export; member functions and variables with these names are unaffected.
#pragma once

// GCC reports a call to a function marked this way as an error; the host
// headers come first, so that the declarations below only add the mark to
// theirs. With clang the mark is a deprecation, which the build turns into
// an error for these files. Clang looks for it on the declaration that the
// standard library's `using ::fopen;` (behind std::fopen) names, the first
// one, so there the declarations below come first, with only the types
// they need, and the host headers after them (a deprecation is reported
// where the call is written, whether or not its code is ever emitted).
#if defined(__clang__)
#define PLAYER_HOST_CALL(why) __attribute__((__deprecated__("host call outside the stand-in: " why)))
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>
typedef struct _IO_FILE FILE;
typedef struct __dirstream DIR;
struct stat;
#else
#define PLAYER_HOST_CALL(why) __attribute__((__error__("host call outside the stand-in: " why)))
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// SDL belongs to the stand-in's SDL host alone: its main header reads as
// already included, so an SDL call here finds no declaration.
#define SDL_h_

extern "C" {
// Files and folders: the stand-in's CreateFile, ReadFile, WriteFile,
// MoveFileEx, DeleteFile, FindFirstFile and friends.
FILE* fopen(const char*, const char*) PLAYER_HOST_CALL("open files with CreateFile");
FILE* freopen(const char*, const char*, FILE*) PLAYER_HOST_CALL("open files with CreateFile");
FILE* fdopen(int, const char*) noexcept PLAYER_HOST_CALL("open files with CreateFile");
int open(const char*, int, ...) PLAYER_HOST_CALL("open files with CreateFile");
int openat(int, const char*, int, ...) PLAYER_HOST_CALL("open files with CreateFile");
int creat(const char*, mode_t) PLAYER_HOST_CALL("create files with CreateFile");
int close(int) PLAYER_HOST_CALL("close handles with CloseHandle");
ssize_t read(int, void*, size_t) PLAYER_HOST_CALL("read with ReadFile");
ssize_t write(int, const void*, size_t) PLAYER_HOST_CALL("write with WriteFile");
int fsync(int) PLAYER_HOST_CALL("flush with FlushFileBuffers");
int stat(const char*, struct stat*) noexcept PLAYER_HOST_CALL("query files with GetFileAttributes");
int lstat(const char*, struct stat*) noexcept PLAYER_HOST_CALL("query files with GetFileAttributes");
int rename(const char*, const char*) noexcept PLAYER_HOST_CALL("rename with MoveFileEx");
int unlink(const char*) noexcept PLAYER_HOST_CALL("delete with DeleteFile");
int remove(const char*) noexcept PLAYER_HOST_CALL("delete with DeleteFile");
int mkdir(const char*, mode_t) noexcept PLAYER_HOST_CALL("make folders through the stand-in");
int rmdir(const char*) noexcept PLAYER_HOST_CALL("remove folders through the stand-in");
DIR* opendir(const char*) PLAYER_HOST_CALL("list folders with FindFirstFile");
char* realpath(const char*, char*) noexcept PLAYER_HOST_CALL("use GetFinalPathNameByHandle");
int chdir(const char*) noexcept PLAYER_HOST_CALL("use SetCurrentDirectory");
char* getcwd(char*, size_t) noexcept PLAYER_HOST_CALL("use GetCurrentDirectory");

// Text output: messages go through the library's print engine and log.
int printf(const char*, ...) PLAYER_HOST_CALL("format with the library's print engine");
int fprintf(FILE*, const char*, ...) PLAYER_HOST_CALL("format with the library's print engine");
int vprintf(const char*, __gnuc_va_list) PLAYER_HOST_CALL("format with the library's print engine");
int vfprintf(FILE*, const char*, __gnuc_va_list) PLAYER_HOST_CALL("format with the library's print engine");
// (The compiler turns short printf calls into puts, putchar or fwrite.)
int puts(const char*) PLAYER_HOST_CALL("write text through the log");
int putchar(int) PLAYER_HOST_CALL("write text through the log");
int fputc(int, FILE*) PLAYER_HOST_CALL("write text through the log");
size_t fwrite(const void*, size_t, size_t, FILE*) PLAYER_HOST_CALL("write files with WriteFile");
int fputs(const char*, FILE*) PLAYER_HOST_CALL("write text through the log");
void perror(const char*) PLAYER_HOST_CALL("report errors through the log");

// Environment and processes.
char* getenv(const char*) noexcept PLAYER_HOST_CALL("settings come from Game.ini and the game data");
char* secure_getenv(const char*) noexcept PLAYER_HOST_CALL("settings come from Game.ini and the game data");
int setenv(const char*, const char*, int) noexcept PLAYER_HOST_CALL("the environment is the host's");
int putenv(char*) noexcept PLAYER_HOST_CALL("the environment is the host's");
int system(const char*) PLAYER_HOST_CALL("no shell commands");
FILE* popen(const char*, const char*) PLAYER_HOST_CALL("no shell commands");
pid_t fork() noexcept PLAYER_HOST_CALL("no child processes");
int execv(const char*, char* const[]) noexcept PLAYER_HOST_CALL("no child processes");
int execvp(const char*, char* const[]) noexcept PLAYER_HOST_CALL("no child processes");
int execve(const char*, char* const[], char* const[]) noexcept PLAYER_HOST_CALL("no child processes");
void exit(int) noexcept PLAYER_HOST_CALL("end with ExitProcess");
void _exit(int) PLAYER_HOST_CALL("end with ExitProcess");
void _Exit(int) noexcept PLAYER_HOST_CALL("end with ExitProcess");
void quick_exit(int) noexcept PLAYER_HOST_CALL("end with ExitProcess");
void* dlopen(const char*, int) noexcept PLAYER_HOST_CALL("load modules with LoadLibrary");
void* dlsym(void*, const char*) noexcept PLAYER_HOST_CALL("find procedures with GetProcAddress");
int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) noexcept
    PLAYER_HOST_CALL("start threads with CreateThread");
}

#undef PLAYER_HOST_CALL

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
