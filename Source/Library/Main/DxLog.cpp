// Log entries go to standard error, indented by the current level.
#include "DxLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace GameLib {
namespace {

std::mutex g_logMutex;
int g_indent = 0;
int g_outputOff = 0;

void AppendUtf8(std::string& out, const char16_t* text) {
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

}  // namespace

int AddLogTextUTF16(const char16_t* text) { return AddLogTextUTF16WithErrorCode(0, text); }

int AddLogTextUTF16WithErrorCode(int errorCode, const char16_t* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_outputOff != 0) return errorCode != 0 ? -1 : 0;
  std::string line(static_cast<std::size_t>(g_indent), '\t');
  AppendUtf8(line, text == nullptr ? u"" : text);
  std::fputs(line.c_str(), stderr);
  return errorCode != 0 ? -1 : 0;
}

int IncreaseLogIndent() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  ++g_indent;
  return 0;
}

int DecreaseLogIndent() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_indent > 0) --g_indent;
  return 0;
}

int SetLogOutput(int flag) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_outputOff = flag == 0 ? 1 : 0;
  return 0;
}

}  // namespace GameLib
