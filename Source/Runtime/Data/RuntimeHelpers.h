// Small helpers on strings, coded text and paths that the data loaders, the
// event commands and the game shell share.
//
// Coded text is UTF-8 that may hold control runs of the message-text
// language: the byte 1, a length byte L and a code byte, L + 1 bytes in all.
// The path and name globals are in RuntimeGlobals.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace GameRuntime {

// One body for callbacks that only need to answer yes.
bool ReturnTrue();

// The first position at or after `start` where `needle` occurs, or -1.
// Needles of 1 to 3 bytes skip control runs (unless the needle itself begins
// with the byte 1); longer needles are searched as plain bytes.
int FindInCodedText(const std::string& text, const std::string& needle, int start);

// `text` with every occurrence of `needle` (as FindInCodedText finds it)
// replaced, the search going on behind each occurrence, so inserted text is
// never searched; an empty needle leaves the text as it is.
std::string ReplaceInCodedText(const std::string& text, const std::string& needle, const std::string& replacement);

// Cuts the first occurrence of `needle` (as FindInCodedText finds it) and
// searches again from the start until none is left, so a cut that joins
// two parts of the needle cuts those as well; an empty needle cuts nothing.
// Takes time in proportion to the text, not to the text times the cuts.
void EraseAllInCodedText(std::string& text, const std::string& needle);

// The text without its control runs, except: code 1 becomes "\"; after a
// code-9 run the text up to a "," is kept and from the "," through the next
// "]" dropped; a code-23 or code-34 run is dropped through the next "]".
std::string StripControlRuns(const std::string& text);

// Creates the folders of `relativePath` ("\" and "/" both separate; ".."
// is removed) under `baseFolder` and returns its file-name part. The current
// folder is `baseFolder` afterwards.
std::string NormalizePath(const std::string& relativePath, const std::string& baseFolder);

// Creates every folder on the way to `relativePath` ("\" and "/" both
// separate; the part after the last separator is a file and is not made)
// under `baseFolder` (UTF-8, ending in "/"). Existing folders are fine; the
// current folder stays as it is.
void CreateFoldersOnPath(const std::string& baseFolder, const std::string& relativePath);

// Standard Base64 with padding and without line breaks.
std::string EncodeBase64(const void* bytes, std::size_t count);

// Decimal text as the C library's atoi reads it: blanks, a sign, digits up
// to the first other byte; 0 without digits. Values beyond 32 bits stop at
// the nearest limit. Every number the runtime reads from text goes through
// this rule, so a long number never keeps only its low 32 bits.
std::int32_t DecimalValue(std::string_view text);
// The same without the leading blanks: a blank before the sign or the
// digits ends the number at once and gives 0.
std::int32_t SignedDecimalValue(std::string_view text);

// Decimal text of `value` in the next of 10 rotating buffers of 64 bytes.
const char* FormatIntRing(std::int32_t value);

// Replaces every occurrence of `from` (searching on after each inserted
// text); an empty `from` leaves the text as it is.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// Drive and folder of the executable, ending in a backslash.
std::u16string GetExeFolderWide();
std::string GetExeFolderUtf8();

// Puts the UTF-8 text on the clipboard as Unicode text. False for an empty
// text (the clipboard is left alone) or when the clipboard cannot be had.
bool CopyTextToClipboard(const std::string& text);

// Writes the whole of `text` (zero bytes too) to `path` (UTF-8) in text mode,
// each "\n" as "\r\n" (or the bytes as given when `crLfLineEnds` is false),
// through a temporary file renamed over the target. On failure the old file
// stays, a message box tells the player and the result is false.
bool WriteTextFile(const std::string& text, const std::string& path, bool crLfLineEnds = true);

// Display width of a UTF-8 text in half-width units: one for ASCII and the
// half-width forms U+FF66-U+FFDF, two for other multi-byte characters.
int GetTextWidthCount(const std::string& text);

// Forgets the integer ring. For tests.
void RuntimeHelpers_ResetForTests();

}  // namespace GameRuntime
