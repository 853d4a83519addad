// A stand-in for the outside Live2D core library, built for tests only as a
// shared library. Each entry point returns its own number (1 to 36) so a
// test can tell that a bound address is the right one. Entry points are
// left out by number through STUB_OMIT_A and STUB_OMIT_B, which makes the
// variants for binding with one or two entry points missing.
#ifndef STUB_OMIT_A
#define STUB_OMIT_A 0
#endif
#ifndef STUB_OMIT_B
// Entries are numbered from 1, so the default 0 matches none of them and a build without either
// macro exports the full set. A definition on the compiler's command line takes precedence through
// the #ifndef. For example, STUB_OMIT_A=5 with STUB_OMIT_B=9 drops csmSetLogFunction and
// csmUpdateModel; giving both macros the same number drops just that one entry.
#define STUB_OMIT_B 0
#endif

// C linkage keeps the name unmangled, so a lookup by the plain string finds it, and default
// visibility keeps it exported even when the library is built with hidden visibility. Every entry
// takes no arguments and returns int, whatever its name suggests, so a test has to call the bound
// address through that function type to read the number.
#define STUB_ENTRY(number, name) \
  extern "C" __attribute__((visibility("default"))) int name() { return number; }

#if STUB_OMIT_A != 1 && STUB_OMIT_B != 1
// The two comparisons are joined with && so that a match in either macro removes the definition:
// the symbol is then absent from the library, not present with another result. The number stands
// three times per entry, twice in the guard and once in the macro call, and all three must agree,
// or the wrong entry is left out.
STUB_ENTRY(1, csmGetVersion)
#endif
#if STUB_OMIT_A != 2 && STUB_OMIT_B != 2
STUB_ENTRY(2, csmGetLatestMocVersion)
#endif
#if STUB_OMIT_A != 3 && STUB_OMIT_B != 3
STUB_ENTRY(3, csmGetMocVersion)
#endif
#if STUB_OMIT_A != 4 && STUB_OMIT_B != 4
STUB_ENTRY(4, csmGetLogFunction)
#endif
#if STUB_OMIT_A != 5 && STUB_OMIT_B != 5
STUB_ENTRY(5, csmSetLogFunction)
#endif
#if STUB_OMIT_A != 6 && STUB_OMIT_B != 6
STUB_ENTRY(6, csmReviveMocInPlace)
#endif
#if STUB_OMIT_A != 7 && STUB_OMIT_B != 7
STUB_ENTRY(7, csmGetSizeofModel)
#endif
#if STUB_OMIT_A != 8 && STUB_OMIT_B != 8
STUB_ENTRY(8, csmInitializeModelInPlace)
#endif
#if STUB_OMIT_A != 9 && STUB_OMIT_B != 9
STUB_ENTRY(9, csmUpdateModel)
#endif
#if STUB_OMIT_A != 10 && STUB_OMIT_B != 10
STUB_ENTRY(10, csmReadCanvasInfo)
#endif
#if STUB_OMIT_A != 11 && STUB_OMIT_B != 11
STUB_ENTRY(11, csmGetParameterCount)
#endif
#if STUB_OMIT_A != 12 && STUB_OMIT_B != 12
STUB_ENTRY(12, csmGetParameterIds)
#endif
#if STUB_OMIT_A != 13 && STUB_OMIT_B != 13
STUB_ENTRY(13, csmGetParameterMinimumValues)
#endif
#if STUB_OMIT_A != 14 && STUB_OMIT_B != 14
STUB_ENTRY(14, csmGetParameterMaximumValues)
#endif
#if STUB_OMIT_A != 15 && STUB_OMIT_B != 15
STUB_ENTRY(15, csmGetParameterDefaultValues)
#endif
#if STUB_OMIT_A != 16 && STUB_OMIT_B != 16
STUB_ENTRY(16, csmGetParameterValues)
#endif
#if STUB_OMIT_A != 17 && STUB_OMIT_B != 17
STUB_ENTRY(17, csmGetPartCount)
#endif
#if STUB_OMIT_A != 18 && STUB_OMIT_B != 18
STUB_ENTRY(18, csmGetPartIds)
#endif
#if STUB_OMIT_A != 19 && STUB_OMIT_B != 19
STUB_ENTRY(19, csmGetPartOpacities)
#endif
#if STUB_OMIT_A != 20 && STUB_OMIT_B != 20
STUB_ENTRY(20, csmGetPartParentPartIndices)
#endif
#if STUB_OMIT_A != 21 && STUB_OMIT_B != 21
STUB_ENTRY(21, csmGetDrawableCount)
#endif
#if STUB_OMIT_A != 22 && STUB_OMIT_B != 22
STUB_ENTRY(22, csmGetDrawableIds)
#endif
#if STUB_OMIT_A != 23 && STUB_OMIT_B != 23
STUB_ENTRY(23, csmGetDrawableConstantFlags)
#endif
#if STUB_OMIT_A != 24 && STUB_OMIT_B != 24
STUB_ENTRY(24, csmGetDrawableDynamicFlags)
#endif
#if STUB_OMIT_A != 25 && STUB_OMIT_B != 25
STUB_ENTRY(25, csmGetDrawableTextureIndices)
#endif
#if STUB_OMIT_A != 26 && STUB_OMIT_B != 26
STUB_ENTRY(26, csmGetDrawableDrawOrders)
#endif
#if STUB_OMIT_A != 27 && STUB_OMIT_B != 27
STUB_ENTRY(27, csmGetDrawableRenderOrders)
#endif
#if STUB_OMIT_A != 28 && STUB_OMIT_B != 28
STUB_ENTRY(28, csmGetDrawableOpacities)
#endif
#if STUB_OMIT_A != 29 && STUB_OMIT_B != 29
STUB_ENTRY(29, csmGetDrawableMaskCounts)
#endif
#if STUB_OMIT_A != 30 && STUB_OMIT_B != 30
STUB_ENTRY(30, csmGetDrawableMasks)
#endif
#if STUB_OMIT_A != 31 && STUB_OMIT_B != 31
STUB_ENTRY(31, csmGetDrawableVertexCounts)
#endif
#if STUB_OMIT_A != 32 && STUB_OMIT_B != 32
STUB_ENTRY(32, csmGetDrawableVertexPositions)
#endif
#if STUB_OMIT_A != 33 && STUB_OMIT_B != 33
STUB_ENTRY(33, csmGetDrawableVertexUvs)
#endif
#if STUB_OMIT_A != 34 && STUB_OMIT_B != 34
STUB_ENTRY(34, csmGetDrawableIndexCounts)
#endif
#if STUB_OMIT_A != 35 && STUB_OMIT_B != 35
STUB_ENTRY(35, csmGetDrawableIndices)
#endif
#if STUB_OMIT_A != 36 && STUB_OMIT_B != 36
STUB_ENTRY(36, csmResetDrawableDynamicFlags)
#endif
