// The table of draw calls (DrawCallTable.h) against the library's headers
// and the tree's tests: every public draw call is in it with each of its
// parameters, every range a comparison leaves narrower than a caller may
// pass names why and a test that draws the rest, and that test exists and
// draws the call.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DrawCallTable.h"

namespace comparetest {
namespace {

std::string TableReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The headers whose calls draw.
const char* const kDrawingHeaders[] = {"DxGraphics.h", "DxFont.h", "DxMask.h", "DxInputString.h", "DxLog.h"};

// The parameter names of a declaration's list: the last word before a
// default or the end; "..." for a variadic tail.
std::vector<std::string> ParameterNames(const std::string& list) {
  std::vector<std::string> out;
  std::string part;
  int depth = 0;
  const auto finish = [&] {
    std::string p = part.substr(0, part.find('='));
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) p.pop_back();
    if (p.find("...") != std::string::npos) {
      out.push_back("...");
    } else if (!p.empty() && p != "void") {
      std::size_t start = p.size();
      while (start > 0 && (std::isalnum(static_cast<unsigned char>(p[start - 1])) || p[start - 1] == '_')) --start;
      out.push_back(p.substr(start));
    }
    part.clear();
  };
  for (const char ch : list) {
    if (ch == '(' || ch == '<') ++depth;
    if (ch == ')' || ch == '>') --depth;
    if (ch == ',' && depth == 0) {
      finish();
      continue;
    }
    part += ch;
  }
  finish();
  return out;
}

// Every "int Name(...);" the drawing headers declare at their top level.
std::map<std::string, std::vector<std::string>> DeclaredCalls() {
  std::map<std::string, std::vector<std::string>> out;
  const std::filesystem::path dir = std::filesystem::path(PLAYER_SOURCE_ROOT) / "Source/Library/Main";
  const std::regex start(R"(^int ([A-Za-z_][A-Za-z0-9_]*)\()");
  for (const char* header : kDrawingHeaders) {
    std::istringstream text(TableReadFile(dir / header));
    std::string line;
    while (std::getline(text, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, start)) continue;
      const std::string name = m[1];
      std::string declaration = line;
      while (declaration.find(");") == std::string::npos && std::getline(text, line)) declaration += " " + line;
      const std::size_t open = declaration.find('(');
      const std::size_t close = declaration.rfind(");");
      out[name] = ParameterNames(declaration.substr(open + 1, close - open - 1));
    }
  }
  return out;
}

bool DrawsByName(const std::string& name) {
  static const std::regex draw("^(Draw|Fill|ClearDraw|ClearMask)[A-Z].*");
  return std::regex_match(name, draw);
}

// "Suite.Name" of every TEST, TEST_F and TEST_P under Tests/, and the file
// each lies in.
std::map<std::string, std::filesystem::path> TestsOfTheTree() {
  std::map<std::string, std::filesystem::path> out;
  const auto word = [](const std::string& text, std::size_t* at) {
    while (*at < text.size() && std::isspace(static_cast<unsigned char>(text[*at]))) ++*at;
    const std::size_t start = *at;
    while (*at < text.size() && (std::isalnum(static_cast<unsigned char>(text[*at])) || text[*at] == '_')) ++*at;
    return text.substr(start, *at - start);
  };
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(PLAYER_SOURCE_ROOT) / "Tests")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    const std::string text = TableReadFile(entry.path());
    for (std::size_t at = text.find("TEST"); at != std::string::npos; at = text.find("TEST", at + 4)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
      std::size_t k = at + 4;
      if (text.compare(k, 2, "_F") == 0 || text.compare(k, 2, "_P") == 0) k += 2;
      if (k >= text.size() || text[k] != '(') continue;
      ++k;
      const std::string suite = word(text, &k);
      while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (suite.empty() || k >= text.size() || text[k] != ',') continue;
      ++k;
      const std::string name = word(text, &k);
      if (!name.empty()) out[suite + "." + name] = entry.path();
    }
  }
  return out;
}

// Parameter names pinned by hand, so that the reader of declarations does
// not hide a misreading behind the table.
TEST(DrawCallTableHeaders, ReadsTheNamesOfADeclarationsParameters) {
  EXPECT_EQ(ParameterNames("int x, int y, const char* text, std::uint32_t color, std::uint32_t edgeColor = 0"),
            (std::vector<std::string>{"x", "y", "text", "color", "edgeColor"}));
  EXPECT_EQ(ParameterNames("int graph, int type, ..."), (std::vector<std::string>{"graph", "type", "..."}));
  EXPECT_EQ(ParameterNames("const GraphRectList& list"), (std::vector<std::string>{"list"}));
  EXPECT_EQ(ParameterNames(""), (std::vector<std::string>{}));
  const auto declared = DeclaredCalls();
  ASSERT_TRUE(declared.count("DrawGraphRotatedF"));
  EXPECT_EQ(declared.at("DrawGraphRotatedF"),
            (std::vector<std::string>{"x", "y", "scale", "angle", "graph", "trans", "turnX", "turnY"}));
}

// A draw call the headers declare and the table leaves out, or a parameter
// either has and the other does not, fails.
TEST(DrawCallTableHeaders, HoldsEveryDrawCallOfTheHeadersWithEachParameter) {
  const auto declared = DeclaredCalls();
  for (const auto& [name, params] : declared) {
    if (DrawsByName(name)) EXPECT_NE(FindDrawCall(name), nullptr) << name << " is missing from the table";
  }
  for (const DrawCall& call : DrawCalls()) {
    const auto found = declared.find(call.name);
    if (found == declared.end()) {
      ADD_FAILURE() << call.name << " is in the table but not in the drawing headers";
      continue;
    }
    std::vector<std::string> listed;
    for (const Param& p : call.params) listed.push_back(p.name);
    std::vector<std::string> expected = found->second;
    // A variadic tail stands for the forms the table names after the fixed
    // parameters.
    if (!expected.empty() && expected.back() == "...") {
      expected.pop_back();
      ASSERT_GT(listed.size(), expected.size()) << call.name << ": its variadic forms are missing";
      listed.resize(expected.size());
    }
    // The text back ends are listed without parameters: they are steps of
    // the public text calls, drawn only through them.
    if (call.params.empty() && call.generators == kNone && !expected.empty()) continue;
    EXPECT_EQ(listed, expected) << call.name;
  }
}

// Whatever a comparison leaves out, of a call or of a parameter's range,
// names why and a test of the tree that draws the call.
TEST(DrawCallTableHeaders, NamesAReasonAndAnEdgeTestForEachExclusion) {
  const auto tests = TestsOfTheTree();
  const auto check = [&](const std::string& what, const char* call, const char* exclusion, const char* edgeTest) {
    if (exclusion == nullptr || edgeTest == nullptr) {
      ADD_FAILURE() << what << ": an exclusion needs its reason and its edge test";
      return;
    }
    const auto found = tests.find(edgeTest);
    if (found == tests.end()) {
      ADD_FAILURE() << what << ": no test " << edgeTest;
      return;
    }
    // The edge test's file draws the call (by name) or, for a parameter,
    // the call the table names.
    EXPECT_NE(TableReadFile(found->second).find(call), std::string::npos)
        << what << ": " << found->second.filename() << " never draws " << call;
  };
  for (const DrawCall& call : DrawCalls()) {
    const bool observed = (call.generators & (kSequences | kText)) != 0;
    const char* drawnBy = call.through != nullptr ? call.through : call.name;
    if (!observed || call.exclusion != nullptr) check(call.name, drawnBy, call.exclusion, call.edgeTest);
    for (const Param& p : call.params) {
      const std::string what = std::string(call.name) + "(" + p.name + ")";
      bool narrower = false;
      if (p.kind == ParamKind::Number) narrower = p.drawnLow > p.callerLow || p.drawnHigh < p.callerHigh;
      if (p.kind == ParamKind::Choice) narrower = p.drawnChoices.size() < p.callerChoices.size();
      if (narrower && observed) check(what, call.name, p.exclusion, p.edgeTest);
      if (p.kind == ParamKind::Number) {
        EXPECT_LE(p.callerLow, p.drawnLow) << what;
        EXPECT_GE(p.callerHigh, p.drawnHigh) << what;
      }
    }
  }
}

}  // namespace
}  // namespace comparetest
