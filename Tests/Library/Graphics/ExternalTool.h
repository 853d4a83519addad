// Runs one of the command-line image tools (ImageMagick's identify, djpeg)
// over a saved file, so that saved files are read by a decoder that shares
// nothing with the library.
#pragma once

#include <cstdio>
#include <string>

namespace imagetest {

// The tool's standard output; `status` gets its exit status.
inline std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// "format width height" of an image file as identify sees it, "" when it
// cannot read it.
inline std::string Identify(const std::string& path) {
  int status = 0;
  std::string out = RunTool("identify -format '%m %w %h' '" + path + "'", &status);
  return status == 0 ? out : std::string();
}

}  // namespace imagetest
