// Vector inner loops of the software image blits (SSE2 on x86-64, which every
// such processor has). Each loop draws the leading pixels of a line exactly
// as the scalar rule of its mode would, four pixels at a time, and returns
// how many it drew: a multiple of four, or 0 where the machine has no vector
// unit or the line's source lies just behind its destination in memory (the
// scalar loop then reads pixels it has already written, which a loop that
// reads four pixels ahead would not). The caller draws the rest with the
// scalar rule, which stays the reference for every byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace GameLib {

struct BltCall;
struct BltGatherTables;

// Whether the blits use the vector loops (on by default). Tests switch them
// off to run the scalar reference on the same input.
void MemImg_SetVectorLoops(bool on);
bool MemImg_VectorLoopsOn();

// The widest vector registers, in bits, that the loops may use: 512 where
// the processor has AVX-512F, AVX-512BW and AVX-512VL, 256 with AVX2, 128 with SSE2,
// 0 elsewhere. Each loop asks at the moment it chooses its form.
int MemImg_MachineVectorWidth();
// Caps the width the loops may choose (128, 256 or 512; 0 lifts the cap,
// the default), so that tests run the narrower forms on a wider machine.
void MemImg_SetVectorWidthLimit(int bits);
// The width the loops use now: the machine's, under the cap, or 0 when the
// vector loops are off. Asked for at every line of many loops, so it is
// read from a value worked out once (and again when the loops or the cap
// change).
namespace memimgvector {
// The width, or -1 before it is first asked for.
extern std::atomic<int> gWidthNow;
int WidthNowFirst();
}  // namespace memimgvector
inline int MemImg_VectorWidth() {
  const int width = memimgvector::gWidthNow.load(std::memory_order_relaxed);
  return width >= 0 ? width : memimgvector::WidthNowFirst();
}

// 32-bit alpha source drawn whole by its alpha: alpha 0 leaves the
// destination, alpha 255 stores the source pixel with its alpha byte, other
// alphas move each colour byte of the destination toward the source's by
// a / 256 (d + (s - d) * a / 256, floored) and keep its fourth byte.
std::int32_t BltVecAlphaKeyed32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);

// The same mix for every pixel, alpha 255 included (partial runs of a run
// table). Unlike the other loops it draws the whole run, tail included,
// wherever it draws anything.
std::int32_t BltVecAlphaMix32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);

// 32-bit plain source copied whole where its colour bytes differ from
// `key` (a MemImg_KeyValue); the other pixels are left alone.
std::int32_t BltVecCopy32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key);
// Gathers `blocks` runs of eight 32-bit texels from the source line
// `line` into `out`: run k takes the eight texels from column bases[k] on,
// lane i the texel lanes[8 k + i] (0-7) of them. Returns false, gathering
// nothing, where the vector loops are off or the processor lacks AVX2.
bool BltVecGather32(std::uint8_t* out, const std::uint8_t* line, const std::int32_t* bases,
                    const std::int32_t* lanes, std::int32_t blocks);
// The keyed copy of a stretched line's texels (see BltGatherTables)
// straight from the source line `line` into the destination line `d`: a
// texel whose colour bytes equal `key` (a MemImg_KeyValue) leaves its
// pixel alone, any other is stored whole. The runs of eight where there are
// runs and the processor has AVX2, else four pixels at a time; returns the
// pixels drawn, 0 where the vector loops are off. The source line must not
// lie in the destination's buffer.
std::int32_t BltVecGatherKeyed32(std::uint8_t* d, const std::uint8_t* line, const BltGatherTables& tables,
                                 std::uint32_t key);
// The packed saturating sum (add) or held difference (subtract) of the
// source's colour bytes with the destination pixel; keyed, pixels whose
// colour bytes equal `key` (a MemImg_KeyValue) are left alone.
std::int32_t BltVecAdd32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);
std::int32_t BltVecAdd32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key);
std::int32_t BltVecSub32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);
std::int32_t BltVecSub32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key);

// Whole-call forms: each draws the call's rectangle (line tails included)
// and returns true, or draws nothing and returns false when the vector
// loops are off, the processor lacks the registers of the form, or the
// source's bytes overlap the destination's (the line loops above then
// draw). The alpha source runs on SSE2 or AVX2; add and subtract on SSE2,
// AVX2 or the masked byte operations of AVX-512BW, the widest the width
// allows.
// Keyed tests the alpha (alpha sources) or the colour key.
bool BltVecAlphaKeyed32Rect(const BltCall& call);
// The alpha source along its run table (call.runCodes): clear runs left
// alone, opaque runs copied, partial runs mixed as BltVecAlphaMix32.
bool BltVecAlphaRuns32Rect(const BltCall& call);
bool BltVecAdd32Rect(const BltCall& call, bool keyed);
bool BltVecSub32Rect(const BltCall& call, bool keyed);

// Shapes: fills `bytes` bytes from p with the 8-byte `pattern` repeated,
// at any alignment; the pattern must repeat with the pixel size and `bytes`
// be a whole number of pixels.
void ShapeVecFill(std::uint8_t* p, std::size_t bytes, std::uint64_t pattern);

// Shapes: moves the leading pixels of n 32-bit pixels toward the colour c by
// p / 256 per colour byte (d * (256 - p) + c * p, shifted right by 8), the
// fourth byte kept; returns how many it drew, as the blit loops above.
std::int32_t ShapeVecAlpha32(std::uint8_t* d, std::int32_t n, std::uint32_t c, std::uint32_t p);

// memmove for the lines of a blit. Lines of 4 to 64 bytes are read whole
// into registers before any byte is written (two or four pieces that may
// overlap each other), which is right for overlapping lines too and saves
// the library call that dominates copies of small images.
inline void BltMoveRow(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes) {
  struct Piece16 {
    std::uint8_t b[16];
  };
  if (bytes >= 16 && bytes <= 32) {
    Piece16 head, tail;
    std::memcpy(&head, s, 16);
    std::memcpy(&tail, s + bytes - 16, 16);
    std::memcpy(d, &head, 16);
    std::memcpy(d + bytes - 16, &tail, 16);
  } else if (bytes > 32 && bytes <= 64) {
    Piece16 p0, p1, p2, p3;
    std::memcpy(&p0, s, 16);
    std::memcpy(&p1, s + 16, 16);
    std::memcpy(&p2, s + bytes - 32, 16);
    std::memcpy(&p3, s + bytes - 16, 16);
    std::memcpy(d, &p0, 16);
    std::memcpy(d + 16, &p1, 16);
    std::memcpy(d + bytes - 32, &p2, 16);
    std::memcpy(d + bytes - 16, &p3, 16);
  } else if (bytes >= 8 && bytes < 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + bytes - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + bytes - 8, &tail, 8);
  } else if (bytes >= 4 && bytes < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + bytes - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + bytes - 4, &tail, 4);
  } else {
    std::memmove(d, s, bytes);
  }
}

}  // namespace GameLib
