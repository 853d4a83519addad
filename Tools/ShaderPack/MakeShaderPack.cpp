// make_shader_pack [--writable] <functor list> <output .inc>: writes the
// shader packs named by the list (see ShaderPack.h) as C++ string constants
// (writable char arrays with --writable). The output is replaced only after
// the whole file was written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ShaderPack.h"

int main(int argc, char** argv) {
  const bool writable = argc == 4 && std::string(argv[1]) == "--writable";
  if (writable) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_shader_pack [--writable] <functor list> <output file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_shader_pack: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<shaderpack::Pack> packs;
  std::string error;
  if (!shaderpack::ParseList(text.str(), &packs, &error)) {
    std::fprintf(stderr, "make_shader_pack: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << shaderpack::SourceFile(packs, writable);
    out.close();
    if (!out) {
      std::fprintf(stderr, "make_shader_pack: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "make_shader_pack: cannot replace %s\n", argv[2]);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
