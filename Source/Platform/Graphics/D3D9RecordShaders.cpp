// Shader tokens of the Direct3D 9 record device and the functors bound to
// them (standin/d3d9record.h).
#include "Graphics/D3D9RecordShaders.h"

#include <algorithm>
#include <functional>
#include <map>

#include "Graphics/D3D9BaseShaderFunctors.h"
#include "Graphics/RecordD3D9ModelShaders.h"
#include "Graphics/RecordFilterShaders.h"
#include "Graphics/RecordLive2DShaders.h"

namespace standin::d3d9record {

namespace {

constexpr DWORD kComment = 0x0003FFFEu;
constexpr DWORD kMagic = 0x48534452u;  // "RDSH" read as a little-endian word
constexpr DWORD kEnd = 0x0000FFFFu;

std::uint64_t Key(UINT group, UINT index) { return static_cast<std::uint64_t>(group) << 32 | index; }

std::map<std::uint64_t, VertexFunctor>& VertexFunctors() {
  static std::map<std::uint64_t, VertexFunctor> map;
  return map;
}

std::map<std::uint64_t, PixelFunctor>& PixelFunctors() {
  static std::map<std::uint64_t, PixelFunctor> map;
  return map;
}

// Groups whose functors are made on first use from the token's index.
std::map<UINT, std::function<VertexFunctor(UINT)>>& VertexMakers() {
  static std::map<UINT, std::function<VertexFunctor(UINT)>> map;
  return map;
}

std::map<UINT, std::function<PixelFunctor(UINT)>>& PixelMakers() {
  static std::map<UINT, std::function<PixelFunctor(UINT)>> map;
  return map;
}

// The functor of (group, index); a group with a maker gets it made and
// kept on first use (a maker that gives none leaves the token unbound).
template <class Functor>
const Functor* Find(std::map<std::uint64_t, Functor>& functors, std::map<UINT, std::function<Functor(UINT)>>& makers,
                    UINT group, UINT index) {
  if (auto it = functors.find(Key(group, index)); it != functors.end()) return &it->second;
  auto maker = makers.find(group);
  if (maker == makers.end()) return nullptr;
  Functor made = maker->second(index);
  if (!made) return nullptr;
  return &(functors[Key(group, index)] = std::move(made));
}

std::vector<void (*)()>& Standing() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

std::vector<DWORD> MakeShaderToken(UINT stage, UINT group, UINT index, UINT major, UINT minor) {
  const DWORD kind = stage == 0 ? 0xFFFE0000u : 0xFFFF0000u;
  return {kind | (major & 0xFF) << 8 | (minor & 0xFF), kComment, kMagic, group, index, kEnd};
}

bool ParseShaderToken(const DWORD* code, UINT* stage, UINT* group, UINT* index) {
  if (code == nullptr) return false;
  // Read word by word, so a short stream that ends early is never read past
  // its end word.
  const DWORD kind = code[0] & 0xFFFF0000u;
  if ((kind != 0xFFFE0000u && kind != 0xFFFF0000u) || code[1] != kComment || code[2] != kMagic) return false;
  if (code[5] != kEnd) return false;
  *stage = kind == 0xFFFE0000u ? 0 : 1;
  *group = code[3];
  *index = code[4];
  return true;
}

void RegisterVertexFunctor(UINT group, UINT index, VertexFunctor functor) {
  VertexFunctors()[Key(group, index)] = std::move(functor);
}

void RegisterPixelFunctor(UINT group, UINT index, PixelFunctor functor) {
  PixelFunctors()[Key(group, index)] = std::move(functor);
}

void RegisterVertexFunctorGroup(UINT group, std::function<VertexFunctor(UINT index)> make) {
  VertexMakers()[group] = std::move(make);
}

void RegisterPixelFunctorGroup(UINT group, std::function<PixelFunctor(UINT index)> make) {
  PixelMakers()[group] = std::move(make);
}

void AddStandingFunctors(void (*install)()) {
  if (install == nullptr) return;
  std::vector<void (*)()>& list = Standing();
  if (std::find(list.begin(), list.end(), install) != list.end()) return;
  list.push_back(install);
  install();
}

void ClearStandingFunctors() { Standing().clear(); }

namespace detail {

const VertexFunctor* FindVertexFunctor(UINT group, UINT index) {
  return Find(VertexFunctors(), VertexMakers(), group, index);
}

const PixelFunctor* FindPixelFunctor(UINT group, UINT index) {
  return Find(PixelFunctors(), PixelMakers(), group, index);
}

void ResetFunctors() {
  VertexFunctors().clear();
  PixelFunctors().clear();
  VertexMakers().clear();
  PixelMakers().clear();
  // The library's own packs, then what programs and tests add.
  d3d9basefunctors::RegisterBaseShaderFunctors();
  recordfilters::RegisterD3D9FilterShaders();
  recordlive2d::RegisterD3D9Live2DShaders();
  recordd3d9model::RegisterD3D9ModelShaders();
  const std::vector<void (*)()> standing = Standing();
  for (void (*install)() : standing) install();
}

}  // namespace detail

}  // namespace standin::d3d9record
