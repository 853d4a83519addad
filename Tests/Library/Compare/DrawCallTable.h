// The inputs of the renderer comparisons, as a table: every public draw
// call of the library's drawing headers (and the draw-state calls the
// comparisons set before a draw), each parameter with the range a caller
// may pass and the range the comparisons draw. Where a comparison draws
// less than a caller may pass, the parameter names why and the test that
// draws the inputs left out; a call no comparison draws names the same.
//
// DrawCallTableTest holds the table against the headers (a draw call or a
// parameter missing from it fails) and against the tree's tests (an edge
// test that does not exist fails); the random sequences and the text
// comparison hold it against what their generators make, so that a range
// the table claims is one a seed really draws.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace comparetest {

// The generators a parameter's drawn range is held against.
enum Generator : unsigned {
  kNone = 0,
  kSequences = 1,  // the random call sequences (RandomCallsCompareTest.cpp)
  kText = 2,       // the random text rows (TextCompareTest.cpp)
  kTexelMap = 4,   // the texel map's fixed rows (TexelMapCompareTest.cpp)
  kTable = 8,      // the comparison table's fixed rows (RendererCompareTest.cpp)
};

enum class ParamKind {
  Number,  // a range of numbers
  Choice,  // an enumeration: every value a caller may pass is listed
  Handle,  // a graph, font, mask or input handle: the generators' own
  Text,    // a string
  Record,  // a pointer to a record or list the call reads
};

struct Param {
  const char* name = "";
  ParamKind kind = ParamKind::Number;
  double callerLow = 0, callerHigh = 0;  // Number: what a caller may pass
  double drawnLow = 0, drawnHigh = 0;    // Number: what the generators draw
  std::vector<double> callerChoices;     // Choice: every value a caller may pass
  std::vector<double> drawnChoices;      // Choice: the ones the generators draw
  // Where the generators draw less than a caller may pass: why, and the
  // test ("Suite.Name") that draws what they leave out.
  const char* exclusion = nullptr;
  const char* edgeTest = nullptr;
};

struct DrawCall {
  const char* name = "";
  unsigned generators = kNone;  // which generators draw it
  std::vector<Param> params;    // in the declared order; a variadic tail by the names of its forms
  // A call no generator draws (generators == kNone) or that the
  // generators draw in fewer forms than a caller may: why, and the test
  // that draws it on every renderer.
  const char* exclusion = nullptr;
  const char* edgeTest = nullptr;
  // A step of another call, drawn only through it: the call the edge test
  // draws.
  const char* through = nullptr;
};

// ---- Building rows --------------------------------------------------------------------------------

inline Param Num(const char* name, double callerLow, double callerHigh, double drawnLow, double drawnHigh,
                 const char* exclusion = nullptr, const char* edgeTest = nullptr) {
  Param p;
  p.name = name;
  p.callerLow = callerLow, p.callerHigh = callerHigh, p.drawnLow = drawnLow, p.drawnHigh = drawnHigh;
  p.exclusion = exclusion, p.edgeTest = edgeTest;
  return p;
}
// A number drawn over the whole range a caller may pass.
inline Param Whole(const char* name, double low, double high) { return Num(name, low, high, low, high); }
inline Param Choice(const char* name, std::vector<double> caller, std::vector<double> drawn = {},
                    const char* exclusion = nullptr, const char* edgeTest = nullptr) {
  Param p;
  p.name = name;
  p.kind = ParamKind::Choice;
  p.drawnChoices = drawn.empty() ? caller : drawn;
  p.callerChoices = std::move(caller);
  p.exclusion = exclusion, p.edgeTest = edgeTest;
  return p;
}
inline std::vector<double> Span(int low, int high) {
  std::vector<double> out;
  for (int v = low; v <= high; ++v) out.push_back(v);
  return out;
}
// A parameter with no range of its own: a handle, a text or a record.
inline Param Unranged(const char* name, ParamKind kind) {
  Param p;
  p.name = name;
  p.kind = kind;
  return p;
}
inline Param Handle(const char* name) { return Unranged(name, ParamKind::Handle); }
inline Param TextParam(const char* name) { return Unranged(name, ParamKind::Text); }
inline Param RecordParam(const char* name) { return Unranged(name, ParamKind::Record); }

// ---- The ranges -----------------------------------------------------------------------------------

// A position a caller may pass: the devices take positions as floats, which
// hold every whole pixel up to 2^24 (past it the README's allowance).
constexpr double kFar = 16777216.0;
// A colour as 0xRRGGBB.
constexpr double kColourHigh = 0xFFFFFF;
// The library's blend modes.
constexpr int kFirstBlendMode = -1;
constexpr int kLastBlendMode = 32;
// Angles in radians a caller passes: any turn either way (the generators
// draw two full turns' worth).
constexpr double kTurn = 6.283;

constexpr const char* kFarAllowance =
    "past 2^24 pixels a float position no longer holds whole pixels: the devices place such a draw up to a "
    "pixel from the software renderer (the README's allowance)";
constexpr const char* kFarEdge = "FarDrawCompareTest.FarTurnsAndQuadsShowTheDevicesTexels";

// Every public draw call, in the order of the headers.
inline const std::vector<DrawCall>& DrawCalls() {
  static const std::vector<DrawCall> calls = [] {
    const Param trans = Choice("trans", {0, 1});
    const Param turnX = Choice("turnX", {0, 1});
    const Param turnY = Choice("turnY", {0, 1});
    const auto colour = [](const char* name) { return Whole(name, 0, kColourHigh); };
    const auto channel = [](const char* name) { return Whole(name, 0, 255); };
    const auto at = [](const char* name) { return Num(name, -kFar, kFar, -kFar, kFar); };
    // The corner that closes a parallelogram of three far corners.
    const auto closing = [](const char* name) { return Num(name, -3 * kFar, 3 * kFar, -3 * kFar, 3 * kFar); };
    // A point to turn a graph about: in the graph or around it, and along
    // the widest graph.
    const auto centre = [](const char* name, double high) {
      return Num(name, -kFar, kFar, -40, high,
                 "a point far outside the graph lays it far from the position, as a far position does",
                 "TexelMapRowsTest.EveryRendererShowsEachTexelWhereTheCallPutsIt");
    };
    std::vector<DrawCall> c;
    // Draw state set before the draws.
    c.push_back({"SetBlendModeAndParam", kSequences | kText,
                 {Choice("mode", Span(kFirstBlendMode, kLastBlendMode)), channel("param")}});
    c.push_back({"SetDrawTintRGB", kSequences, {channel("red"), channel("green"), channel("blue")}});
    c.push_back({"SetBlendGraph", kSequences | kText,
                 {Handle("graph"), Choice("type", {0, 1, 2}), channel("ratio"), channel("borderParam"),
                  channel("borderRange")}});
    c.push_back({"SetAlphaTestMode", kText, {Choice("mode", Span(1, 8)), channel("reference")}});
    // Graphs.
    c.push_back({"FillGraphColor", kTable,
                 {Handle("graph"), channel("red"), channel("green"), channel("blue"), channel("alpha")},
                 "fills a whole graph with one colour: the sequences fill each parent graph at one colour and fill "
                 "parts of graphs by FillGraphRect at every colour and alpha; the table fills whole graphs",
                 "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels"});
    c.push_back({"DrawBaseImageAt", kTable, {at("x"), at("y"), RecordParam("image")},
                 "writes an image of memory into the target as it is, with no draw state to vary: the table "
                 "draws it in the target and past its edge",
                 "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels"});
    c.push_back({"DrawGraphAt", kSequences, {at("x"), at("y"), Handle("graph"), trans}});
    c.push_back({"DrawGraphAtF", kSequences | kTexelMap, {at("x"), at("y"), Handle("graph"), trans}});
    c.push_back({"DrawGraphStretched", kSequences,
                 {at("x1"), at("y1"), at("x2"), at("y2"), Handle("graph"), trans}});
    c.push_back({"DrawGraphStretchedF", kSequences | kTexelMap,
                 {at("x1"), at("y1"), at("x2"), at("y2"), Handle("graph"), trans}});
    c.push_back({"DrawGraphOnQuadF", kSequences | kTexelMap,
                 {at("x1"), at("y1"), at("x2"), at("y2"), closing("x3"), closing("y3"), at("x4"), at("y4"),
                  Handle("graph"), trans}});
    c.push_back({"DrawGraphQuadCore", kNone,
                 {at("x1"), at("y1"), at("x2"), at("y2"), at("x3"), at("y3"), at("x4"), at("y4"), Handle("graph"),
                  trans, Choice("integerCoordinates", {0, 1})},
                 "the body of DrawGraphOnQuadF (integerCoordinates 0), which the sequences draw at every corner; "
                 "the table draws both forms",
                 "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels"});
    const auto turned = [&](const char* name) {
      return DrawCall{name, kSequences | kTexelMap,
                      {at("x"), at("y"), Num("scale", 0, 1e9, 0.002, 3000, "a graph scaled past 3,000 times is a "
                                                                              "stretch whose edges lie past the "
                                                                              "screen",
                                             "TexelMapRowsTest.EveryRendererShowsEachTexelWhereTheCallPutsIt"),
                       Num("angle", -kTurn, kTurn, -kTurn, kTurn), Handle("graph"), trans, turnX, turnY}};
    };
    c.push_back(turned("DrawGraphRotatedF"));
    c.push_back(turned("DrawGraphRotatedFastF"));
    const auto turnedXY = [&](const char* name) {
      const char* why = "a graph scaled past 3,000 times is a stretch whose edges lie past the screen";
      const char* edge = "TexelMapRowsTest.EveryRendererShowsEachTexelWhereTheCallPutsIt";
      return DrawCall{name, kSequences,
                      {at("x"), at("y"), centre("cx", 70000), centre("cy", 56),
                       Num("scaleX", 0, 1e9, 0.002, 3000, why, edge), Num("scaleY", 0, 1e9, 0.002, 3000, why, edge),
                       Num("angle", -kTurn, kTurn, -kTurn, kTurn),
                       Handle("graph"), trans, turnX, turnY}};
    };
    c.push_back(turnedXY("DrawGraphRotatedXY"));
    c.push_back(turnedXY("DrawGraphRotatedXYFast"));
    c.push_back({"DrawGraphFlipped", kSequences, {at("x"), at("y"), Handle("graph"), trans, turnX, turnY}});
    c.push_back({"DrawGraphFlippedF", kSequences | kTexelMap, {at("x"), at("y"), Handle("graph"), trans, turnX, turnY}});
    // A rectangle of the 16 x 16 picture: from 20 texels before it to 20
    // past it, up to the whole int range wide.
    const auto from = [](const char* name) { return Whole(name, -20, 36); };
    const auto across = [](const char* name) { return Whole(name, 0, 2147483647.0); };
    c.push_back({"DrawGraphRect", kSequences,
                 {at("x"), at("y"), from("srcX"), from("srcY"), across("width"), across("height"), Handle("graph"),
                  trans, turnX, turnY}});
    // A cell of the picture inside it, at a place with a fraction.
    const char* cellWhy = "a fine cell reaching past the graph reads texels of the texture's padding, which no "
                          "renderer holds alike; the whole-pixel rectangles draw past the edge";
    const auto inside = [&](const char* name, double low, double high) {
      return Num(name, -20, 36, low, high, cellWhy, "RandomCallsCompareTest.CallsOnceLeftOutDrawAlikeAsAGameExpects");
    };
    c.push_back({"DrawGraphRectF", kSequences | kTexelMap,
                 {at("x"), at("y"), inside("srcX", 0, 15), inside("srcY", 0, 15), inside("width", 1, 16),
                  inside("height", 1, 16), Handle("graph"), trans, turnX, turnY}});
    c.push_back({"DrawGraphRectStretchedF", kSequences | kTexelMap,
                 {at("x1"), at("y1"), at("x2"), at("y2"), inside("srcX", 0, 15), inside("srcY", 0, 15),
                  inside("width", 1, 16), inside("height", 1, 16), Handle("graph"), trans}});
    c.push_back({"DrawGraphTiled", kSequences | kTexelMap,
                 {at("x1"), at("y1"), at("x2"), at("y2"), Whole("scrollX", -100000, 100000), Whole("scrollY", -100000, 100000),
                  Num("scale", 0, 1e9, 0.25, 2000,
                      "tiles under a quarter of a texel a pixel are too many to lay, and a tile past 2,000 times its "
                      "size is one stretched graph",
                      "TexelMapRowsTest.EveryRendererShowsEachTexelWhereTheCallPutsIt"),
                  Num("angle", -kTurn, kTurn, -kTurn, kTurn), Handle("graph"), trans}});
    c.push_back({"DrawGraphWithBlendGraph", kSequences,
                 {at("x"), at("y"), Handle("graph"), trans, Handle("blendGraph"), channel("borderParam"),
                  channel("borderRange")}});
    c.push_back({"DrawVertexList2D", kTable,
                 {RecordParam("vertices"), Whole("count", 0, 64), Choice("primitiveType", {1, 2, 3, 4, 5, 6}),
                  Handle("graph"), trans},
                 "the software renderer draws no vertex lists; the table holds the devices to each other on "
                 "points, lines and triangles of each primitive kind, with and without a graph",
                 "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels"});
    c.push_back({"DrawGraphRectList", kTable, {RecordParam("list")},
                 "the software renderer draws no rectangle lists; the table holds the devices to each other on a "
                 "list of the rectangles the sequences draw one at a time",
                 "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels"});
    // Shapes.
    c.push_back({"DrawRect", kSequences, {at("x1"), at("y1"), at("x2"), at("y2"), colour("color"), Choice("fill", {0, 1})}});
    c.push_back({"DrawFilledBox", kSequences, {at("x1"), at("y1"), at("x2"), at("y2"), colour("color")}});
    c.push_back({"DrawBoxOutline", kSequences, {at("x1"), at("y1"), at("x2"), at("y2"), colour("color")}});
    c.push_back({"DrawLineSegment", kSequences,
                 {at("x1"), at("y1"), at("x2"), at("y2"), colour("color"),
                  Num("thickness", -2147483647.0, 2147483647.0, -1, 200000,
                      "a line thicker than 200,000 pixels covers the whole target from any end that lets it cross",
                      "RandomCallsCompareTest.AThickLinesSidesRunWhereItsEndsNamePixelCentres")}});
    const char* ringWhy = "a ring thicker than its radius is the filled shape, which the fill draws";
    c.push_back({"DrawCircleShape", kSequences,
                 {at("cx"), at("cy"), Whole("radius", 1, 400), colour("color"), Choice("fill", {0, 1}),
                  Num("thickness", -2147483647.0, 2147483647.0, -1, 400, ringWhy,
                      "RandomCallsCompareTest.AnOutlineBlendsAPixelItsWalkReachesTwiceTwice")}});
    c.push_back({"DrawEllipseShape", kSequences,
                 {at("cx"), at("cy"), Whole("rx", 1, 400), Whole("ry", 1, 400), colour("color"), Choice("fill", {0, 1}),
                  Num("thickness", -2147483647.0, 2147483647.0, -1, 400, ringWhy,
                      "RandomCallsCompareTest.AnOutlineBlendsAPixelItsWalkReachesTwiceTwice")}});
    c.push_back({"DrawTriangleShape", kSequences,
                 {at("x1"), at("y1"), at("x2"), at("y2"), closing("x3"), closing("y3"), colour("color"),
                  Choice("fill", {0, 1})}});
    c.push_back({"FillGraphRect", kSequences,
                 {Handle("graph"), at("x"), at("y"), Whole("width", 0, 63), Whole("height", 0, 63), channel("red"),
                  channel("green"), channel("blue"), channel("alpha")}});
    c.push_back({"ClearDrawTargetRect", kSequences, {RecordParam("rect")}});
    c.push_back({"ClearDrawTarget", kSequences, {}});
    // Text: the library's own text back ends are reached through the calls
    // below them.
    const char* backEnd = "a step of DrawTextWithFont, DrawTextScaledWithFont and DrawTextRotatedWithFont, which the "
                          "text comparison draws on every renderer";
    const char* backEndTest = "TextRowsTest.RandomTextRowsDrawAlikeOnEveryRenderer";
    const std::vector<const char*> backEnds = {
        "DrawTextOnSoftScreen",       "DrawTextScaledOnSoftScreen", "DrawTextRotatedOnSoftScreen",
        "DrawTextOnDevice",           "DrawTextScaledOnDevice",     "DrawTextRotatedOnDevice",
        "DrawTextWithFontCore",       "DrawTextScaledWithFontCore", "DrawTextScaledWithFontCoreAt",
        "DrawTextRotatedWithFontCore"};
    for (const char* name : backEnds) c.push_back({name, kNone, {}, backEnd, backEndTest, "DrawTextWithFont"});
    // The font a text call draws with.
    c.push_back({"CreateFontHandleByName", kText,
                 {TextParam("faceName"),
                  Num("size", 1, 400, 6, 100,
                      "glyphs past 100 pixels are drawn by the same cells at a larger scale; below 6 a glyph is a few "
                      "pixels the scaled rows reach",
                      "TextRowsTest.EdgedAntialiasedTextDrawsAlikeAtEverySizeAndUnderABlendState"),
                  Whole("thickness", -1, 9),
                  Choice("type", {0, 1, 2, 3, 18, 19, 34, 35, 50, 51}),
                  Num("charSet", -1, 255, -1, -1, "the rows' text is ASCII, the same in every character set",
                      "TextRowsTest.EdgedAntialiasedTextDrawsAlikeAtEverySizeAndUnderABlendState"),
                  Whole("edgeSize", 1, 4), Choice("italic", {0, 1}), Handle("handle")}});
    c.push_back({"SetFontHandleSpacing", kText,
                 {Num("spacing", -1000, 1000, -6, 2,
                      "a spacing further out than a glyph's width leaves the glyphs apart or laid over each other "
                      "wholly, as the spacings drawn do in part",
                      "TextRowsTest.OverlappingGlyphsDrawAlikeOnEveryRenderer"),
                  Handle("handle")}});
    const Param vertical = Choice("vertical", {0, 1});
    c.push_back({"DrawTextWithFont", kText,
                 {Whole("x", 0, 52), Whole("y", 0, 12), TextParam("text"), colour("color"), Handle("handle"),
                  colour("edgeColor"), vertical}});
    c.push_back({"DrawTextDefaultFont", kSequences,
                 {at("x"), at("y"), TextParam("text"), colour("color"), colour("edgeColor")}});
    c.push_back({"DrawFormattedText", kTable,
                 {at("x"), at("y"), colour("color"), TextParam("format"), TextParam("arguments")},
                 "formats its text and draws it as DrawTextDefaultFont, which the sequences draw",
                 "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels"});
    const char* textScaleWhy = "the text comparison's scales are those whose glyph edges it can hold the renderers "
                               "to; other scales move an edge by the devices' grids alone";
    c.push_back({"DrawTextScaledWithFont", kText,
                 {Whole("x", 0, 52.75), Whole("y", 0, 12.75),
                  Num("scaleX", 0, 1e6, 0.37, 3.3, textScaleWhy, "TextRowsAllowance.Direct3D9GridSparesOnlyThePixelsTheGridsPartOn"),
                  Num("scaleY", 0, 1e6, 0.37, 3.3, textScaleWhy, "TextRowsAllowance.Direct3D9GridSparesOnlyThePixelsTheGridsPartOn"),
                  TextParam("text"), colour("color"), Handle("handle"), colour("edgeColor"), vertical}});
    c.push_back({"DrawTextRotatedWithFont", kText,
                 {Whole("x", 30, 82), Whole("y", 20, 32),
                  Num("scaleX", 0, 1e6, 0.37, 3.3, textScaleWhy, "TextRowsAllowance.Direct3D9GridSparesOnlyThePixelsTheGridsPartOn"),
                  Num("scaleY", 0, 1e6, 0.37, 3.3, textScaleWhy, "TextRowsAllowance.Direct3D9GridSparesOnlyThePixelsTheGridsPartOn"),
                  Whole("centreX", 0, 0), Whole("centreY", 0, 0), Whole("angle", 0, kTurn), colour("color"),
                  Handle("handle"), colour("edgeColor"), vertical, TextParam("text")}});
    // Masks.
    c.push_back({"ClearMaskScreen", kNone, {Choice("flag", {0, 1})},
                 "fills the mask screen with one value: the sequences' open mask (nothing held back) and their "
                 "pattern over it",
                 "RendererCompareTest.AMaskScreenThatHoldsNothingBackChangesNoShape"});
    c.push_back({"DrawMaskImage", kSequences, {Whole("x", -12, 96), Whole("y", -8, 64), Handle("mask"),
                                               Choice("type", {0, 1, 2})}});
    // Text input and the log: drawn by the game's own input box and log.
    const char* inputWhy = "draws a text input box's text and caret with the default font, as DrawTextDefaultFont "
                           "does";
    const char* inputTest = "RendererCompareTest.DevicesDrawTheSoftwareRenderersPixels";
    c.push_back({"DrawKeyInputText", kTable, {at("x"), at("y"), Handle("handle"), Choice("drawCandidates", {0, 1})},
                 inputWhy, inputTest});
    c.push_back({"DrawKeyInputTextEx", kNone,
                 {at("x"), at("y"), Choice("scaled", {0, 1}), Num("scaleX", 0, 1e6, 1, 1, inputWhy, nullptr),
                  Num("scaleY", 0, 1e6, 1, 1, inputWhy, nullptr), Handle("handle"), Choice("drawCandidates", {0, 1})},
                 inputWhy, inputTest});
    c.push_back({"DrawImeComposition", kNone,
                 {at("x"), at("y"), Choice("scaled", {0, 1}), Num("scaleX", 0, 1e6, 1, 1, inputWhy, nullptr),
                  Num("scaleY", 0, 1e6, 1, 1, inputWhy, nullptr), Whole("candidateRows", 0, 16),
                  Choice("drawCandidates", {0, 1})},
                 "drawn by DrawKeyInputText while an input method composes; with none composing it draws nothing",
                 inputTest, "DrawKeyInputText"});
    c.push_back({"DrawLogScreen", kNone, {},
                 "the log screen runs on a device only, where it draws the log's lines with the default font as "
                 "DrawTextDefaultFont does",
                 "LogScreenTest.StartsOnlyWithADeviceAndStaysOff"});
    return c;
  }();
  return calls;
}

inline const DrawCall* FindDrawCall(const std::string& name) {
  for (const DrawCall& call : DrawCalls()) {
    if (name == call.name) return &call;
  }
  return nullptr;
}

// ---- Reading what a generator drew ----------------------------------------------------------------

// One call of a generator's printed code: "Name(a, b, c)" with its
// arguments as written.
struct PrintedCall {
  std::string name;
  std::vector<std::string> args;
};

// The calls of printed code, one or more a line ("const T x{...}; Call()"
// and "const int g = Call(...)" too).
inline std::vector<PrintedCall> ReadPrintedCalls(const std::string& code) {
  std::vector<PrintedCall> out;
  std::size_t i = 0;
  const auto identChar = [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
  };
  while (i < code.size()) {
    // A name that starts with a capital and is followed by "(".
    if (code[i] >= 'A' && code[i] <= 'Z' && (i == 0 || (!identChar(code[i - 1]) && code[i - 1] != '.'))) {
      std::size_t end = i;
      while (end < code.size() && identChar(code[end])) ++end;
      if (end < code.size() && code[end] == '(') {
        PrintedCall call;
        call.name = code.substr(i, end - i);
        int depth = 0;
        bool quoted = false;
        std::string arg;
        std::size_t k = end + 1;
        for (; k < code.size(); ++k) {
          const char ch = code[k];
          if (quoted) {
            arg += ch;
            if (ch == '\\' && k + 1 < code.size()) arg += code[++k];
            else if (ch == '"') quoted = false;
            continue;
          }
          if (ch == '"') quoted = true;
          if (ch == '(') ++depth;
          if (ch == ')' && depth-- == 0) break;
          if (ch == ',' && depth == 0) {
            call.args.push_back(arg);
            arg.clear();
            continue;
          }
          if (!(arg.empty() && ch == ' ')) arg += ch;
        }
        if (!arg.empty()) call.args.push_back(arg);
        out.push_back(std::move(call));
        i = end + 1;  // calls inside the arguments are read too
        continue;
      }
      i = end;
      continue;
    }
    ++i;
  }
  return out;
}

// What the generators passed for each parameter of each call.
class DrawnInputs {
 public:
  // Notes the arguments of every table call in `code`.
  void Note(const std::string& code) {
    for (const PrintedCall& printed : ReadPrintedCalls(code)) {
      const DrawCall* call = FindDrawCall(printed.name);
      if (call == nullptr) continue;
      Seen& seen = calls_[printed.name];
      ++seen.count;
      const std::vector<const Param*> params = ParamsFor(*call, printed.args);
      for (std::size_t i = 0; i < printed.args.size() && i < params.size(); ++i) {
        Values& v = seen.params[params[i]->name];
        const std::string& arg = printed.args[i];
        char* end = nullptr;
        const double number = std::strtod(arg.c_str(), &end);
        if (end != arg.c_str() && (*end == '\0' || *end == 'f')) {
          v.low = std::min(v.low, number);
          v.high = std::max(v.high, number);
          if (v.values.size() < 4096) v.values.insert(number);
        } else {
          v.words.insert(arg);
        }
      }
    }
  }

  struct Values {
    double low = 1e300, high = -1e300;
    std::set<double> values;
    std::set<std::string> words;
  };
  struct Seen {
    long count = 0;
    std::map<std::string, Values> params;
  };
  const std::map<std::string, Seen>& Calls() const { return calls_; }

  // The table's parameters the printed arguments stand for: the declared
  // ones in order, and of SetBlendGraph's variadic tail the names of the
  // form its type picks.
  static std::vector<const Param*> ParamsFor(const DrawCall& call, const std::vector<std::string>& args) {
    std::vector<const Param*> out;
    for (const Param& p : call.params) out.push_back(&p);
    if (std::string(call.name) == "SetBlendGraph" && args.size() >= 2) {
      const auto named = [&](const char* name) -> const Param* {
        for (const Param& p : call.params) {
          if (std::string(p.name) == name) return &p;
        }
        return nullptr;
      };
      out = {named("graph"), named("type")};
      if (args[1] == "0") out.push_back(named("ratio"));
      if (args[1] == "1") out.push_back(named("borderParam")), out.push_back(named("borderRange"));
    }
    return out;
  }

 private:
  std::map<std::string, Seen> calls_;
};

// What a generator's drawn inputs leave of the table's claims for the
// calls it is listed for: one line a claim it does not reach (empty when
// every claim holds). A number must stay inside its drawn range and come
// within `reach` of the range's width of each end; a choice must show
// every value it lists as drawn.
inline std::vector<std::string> UnmetClaims(const DrawnInputs& inputs, Generator generator, double reach) {
  std::vector<std::string> out;
  char line[512];
  for (const DrawCall& call : DrawCalls()) {
    if ((call.generators & generator) == 0) continue;
    const auto found = inputs.Calls().find(call.name);
    if (found == inputs.Calls().end()) {
      out.push_back(std::string(call.name) + ": never drawn");
      continue;
    }
    for (const Param& p : call.params) {
      if (p.kind != ParamKind::Number && p.kind != ParamKind::Choice) continue;
      const auto v = found->second.params.find(p.name);
      if (v == found->second.params.end()) {
        // A defaulted parameter left out of every printed call: the default.
        out.push_back(std::string(call.name) + "(" + p.name + "): never passed");
        continue;
      }
      const DrawnInputs::Values& values = v->second;
      if (p.kind == ParamKind::Number) {
        const double width = p.drawnHigh - p.drawnLow;
        if (values.low < p.drawnLow || values.high > p.drawnHigh || values.low > p.drawnLow + reach * width ||
            values.high < p.drawnHigh - reach * width) {
          std::snprintf(line, sizeof line, "%s(%s): drawn %.9g..%.9g, the table says %.9g..%.9g", call.name, p.name,
                        values.low, values.high, p.drawnLow, p.drawnHigh);
          out.push_back(line);
        }
      } else {
        for (const double choice : p.drawnChoices) {
          if (values.values.count(choice) == 0) {
            std::snprintf(line, sizeof line, "%s(%s): never %.9g", call.name, p.name, choice);
            out.push_back(line);
          }
        }
        for (const double value : values.values) {
          bool listed = false;
          for (const double choice : p.drawnChoices) listed = listed || choice == value;
          if (!listed) {
            std::snprintf(line, sizeof line, "%s(%s): drew %.9g, which the table does not list", call.name, p.name,
                          value);
            out.push_back(line);
          }
        }
      }
    }
  }
  return out;
}

}  // namespace comparetest
