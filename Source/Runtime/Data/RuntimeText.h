// The runtime's text conversions between UTF-8 (its own text), UTF-16 (the
// text of wide system calls) and the game's code page, the coded-text
// converter, the UTF-8 test, the path rule for files that events name, and
// the folder move of the start-up.
//
// Pointer results live in a per-function ring of 10 strings: a returned
// pointer stays valid for ten further calls of the same function. Game
// thread only.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

// A locale string such as "jpn_jpn.932" names its code page by the decimal
// number after its first '.' (a string without '.' is read whole, so "932"
// works too); trailing text is ignored and no digits give 0, the system's
// ANSI code page.
std::uint32_t LocaleCodePage(const char* locale);

const char16_t* Utf8ToWide(const char* text);
const char* WideToUtf8(const char16_t* text);
// A leading byte-order mark (U+FEFF or U+FFFE) is dropped when more text
// follows it; characters the code page lacks become its default character.
const char* WideToCodePage(const char16_t* text, const char* locale);
const char* Utf8ToCodePage(const char* text, const char* locale);
// The result is a copy of the ring slot that the call also fills; *outLength
// (when given) receives its byte length.
std::string CodePageToUtf8(const char* text, const char* locale, std::int32_t* outLength = nullptr);
// Converts the code-page characters of a text that carries control runs
// (0x01, length byte L below 16, L - 1 further bytes) and copies the runs
// unchanged. A length byte of 16 or more makes the whole text plain
// code-page text.
std::string CodedTextToUtf8(const std::string& text, const char* locale);

// True for well-formed UTF-8 by the lead and continuation byte patterns
// (overlong forms, surrogates and values above U+10FFFF are not checked);
// false for null.
bool IsValidUtf8(const char* text);

// The rule for names that commands write to: true when `path` (UTF-8,
// relative to the game folder) names a file inside the game folder.
// Refused: absolute paths (a leading "/" or "\", a drive or any ':'), "%",
// "." and ".." components and the dotted separators ".\" and "./", any ".."
// after the first character, and every path while the game folder does not
// exist. An empty path is accepted. The game folder is the shell's
// executable folder. Links the game folder holds are part of it: they are
// not followed.
bool IsPathInsideGameFolder(const std::string& path);

// The rule for names that are read, and for names that come from outside
// the game (a download's name): true when `path` (UTF-8, relative to the
// game folder) resolves inside the game folder, "." and ".." components
// taken as the file system takes them. Refused: absolute paths, a drive or
// any ':', a NUL, a ".." that climbs above the game folder, and every path
// while the game folder does not exist. Any other character is the file's
// own ("100%.ogg", "wait..png").
bool ResolvesInsideGameFolder(const std::string& path);

// Moves every entry of `source` whose name does not begin with '.' into
// `destination` (wide paths, so any folder name works whatever the game's
// code page; a missing trailing '\' is added), folders
// recursively, files replacing those of the same name. 1 on success; 0 for
// a null argument, a missing source, a source equal to the destination, or
// at the first failing move (what was moved stays moved). The source folder
// itself stays.
int MoveFolderContents(const char16_t* source, const char16_t* destination);
// Deletes every file and sub-folder below `folder` (a wide path; the folder
// itself stays). Read-only files and files held open stay, and so do the
// folders that hold them. False for a null or empty path or when anything
// stayed.
bool DeleteDirectoryTree(const char16_t* folder);

// Empties every ring and the shared wide buffer. For tests.
void RuntimeText_ResetForTests();

}  // namespace GameRuntime
