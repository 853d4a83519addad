// The runtime's text conversions between UTF-8 (its own text) and UTF-16 (the
// text of wide system calls). Results live in a per-function ring of 10
// strings: a returned pointer stays valid for ten further calls of the same
// function. Game thread only.
#pragma once

const char16_t* Utf8ToWide(const char* text);
const char* WideToUtf8(const char16_t* text);
