// Ogg Theora decoding done inside the library: libogg splits the pages and
// packets, libtheora's older (theora_*) API decodes. At open the whole file
// is walked once to learn where pictures end, which of them are key frames
// and which packet each frame number shows; that gives the frame count and
// exact seeks. Afterwards a worker thread decodes pictures in advance into a
// small ring of slots covering the next frames (past the last frame it
// continues with the first ones, so a looping movie has them ready), and the
// game thread turns the slot of the current frame into XRGB pixels when
// asked. All reads go through StreamDataFunctions: plain files, archive
// entries and images in memory are handled the same way. Sound is left to
// the movie handle layer.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxThread.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

namespace GameLib {

// Frame numbers of a movie stay below this: at 60 frames per second it is
// more than nineteen hours, and it keeps the frame table of a file that names
// absurd granule positions at 16 MB at most.
inline constexpr std::int32_t kTheoraMaxFrames = 1 << 22;

// Thread states.
inline constexpr std::int32_t kTheoraThreadIdle = 0;      // the stock holds what is wanted
inline constexpr std::int32_t kTheoraThreadDecoding = 1;
inline constexpr std::int32_t kTheoraThreadEnded = 3;

// One page on which at least one picture packet completes.
struct TheoraPageEntry {
  std::uint32_t Offset;        // where the page starts in the file
  std::uint32_t FirstPacket;   // index of the earliest picture that ends here
  std::uint32_t Reserved;      // unused, zero
  std::uint32_t PacketCount;   // how many pictures end on this page
};
static_assert(sizeof(TheoraPageEntry) == 16);

// One decoded picture of the stock: the luma plane as decoded, and the two
// chroma planes interleaved per row (U then V for each chroma sample).
struct TheoraStockEntry {
  std::int32_t Valid;
  std::int32_t Packet;
  std::uint8_t* YPlane;
  std::uint8_t* UVPlane;
  std::int32_t YWidth, YHeight, YStride;
  std::int32_t UVWidth, UVHeight, UVRowBytes;  // UVRowBytes = 2 x the chroma stride
};

struct TheoraMovieInfo {
  double FramesPerSecond;
  std::int32_t FrameCount;
  std::int32_t Width;   // picture (display) size
  std::int32_t Height;
};

struct TheoraDecoder {
  CriticalSectionInfo Lock;  // over the fields shared with the decode thread
  std::int32_t ThreadState;
  std::int32_t EndRequest;
  std::int32_t Started;
  std::int32_t DataEnded;    // reading or decoding failed before the wanted picture
  std::int32_t IdleTime;     // GetMilliSecondCount at the last change to idle
  ThreadInfo Thread;
  standin::HANDLE WakeEvent;   // the game thread changed something the thread acts on
  standin::HANDLE StateEvent;  // the thread finished a step

  StreamDataFunctions Functions;
  void* Stream;

  // Reading: owned by the decode thread once the open is done.
  ogg_sync_state Sync;
  ogg_page Page;
  ogg_stream_state StreamState;
  ogg_packet Packet;
  std::int32_t StreamStateMade;
  std::uint64_t BytesFed;       // stream offset of the end of the bytes given to Sync
  theora_info Info;
  theora_comment Comment;
  theora_state State;
  std::int32_t StateMade;
  std::int32_t Serial;
  std::int32_t HeaderCount;
  std::int32_t NextPacket;      // the picture packet the reader returns next
  std::int32_t DecodePosition;  // the packet whose picture the decoder holds, -1 none

  // The index.
  TheoraPageEntry* Pages;
  std::int32_t PageCount, PageCapacity;
  std::uint8_t* KeyFrames;      // 1 per picture packet that is a key frame
  std::int64_t PacketCount;
  std::int32_t* FrameTable;     // frame number -> picture packet
  std::int32_t FrameCount, FrameCapacity;
  double FramesPerSecond;
  std::int32_t PictureX, PictureY, PictureWidth, PictureHeight;

  std::int32_t CurrentPacket;   // -1 before the first seek
  std::int32_t CurrentFrame;

  TheoraStockEntry* Stock;
  std::int32_t StockSize;

  BASEIMAGE FrameImage;         // X8R8G8B8, picture size
  std::int32_t ImageCurrent;
  std::int32_t NoYUVGraphs;

  // Device surfaces are never made on this platform. The Y and UV graphs
  // (-1 until made) are made when a device with shaders draws the movie.
  std::int32_t SurfaceEnabled, SurfaceLost, SurfaceFormat, SurfaceCurrent;
  std::int32_t YGraph, UVGraph, GraphsCurrent;
};

// Opens the stream (which must start with "OggS") and indexes it. The
// decoder, or null when the stream is not Ogg Theora or cannot be used; the
// stream stays the caller's.
TheoraDecoder* Theora_Open(const StreamDataFunctions* functions, void* stream, int stockSize, int noYUVGraphs,
                           int noYUVGraphsAgain, void* asyncContext);
// Ends the thread and frees everything. Null is ignored.
void Theora_Close(TheoraDecoder* decoder);
int Theora_GetInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int Theora_GetCurrentFrame(TheoraDecoder* decoder);
// Moves the current frame `count` frames on, wrapping past the last one.
int Theora_AdvanceFrames(TheoraDecoder* decoder, int count);
// The frame is clamped to the movie.
int Theora_SeekToFrame(TheoraDecoder* decoder, int frame);
int Theora_SeekToTime(TheoraDecoder* decoder, std::int64_t microseconds);
// Brings the stale outputs asked for up to date, waiting for the decode
// thread when the current picture is not decoded yet. 1 when something was
// produced, 0 when nothing was stale or the picture cannot be had.
int Theora_UpdateFrame(TheoraDecoder* decoder, int wantImage, int wantGraphs, int wantSurface, void* asyncContext);
// The current frame as a 32-bit image, brought up to date first.
const BASEIMAGE* Theora_GetFrameImage(TheoraDecoder* decoder);
int Theora_GetYGraph(TheoraDecoder* decoder);
int Theora_GetUVGraph(TheoraDecoder* decoder);
void* Theora_GetFrameSurface(TheoraDecoder* decoder);
void Theora_InvalidateSurface(TheoraDecoder* decoder);

// Converts one picture coded in `range` into 32-bit pixels (blue, green,
// red, 255 in memory) of `width` x `height` starting at (x, y) of the luma
// plane, by the movie conversion (YuvTerms). Each pixel takes the chroma
// pair that covers it in proportion to the two planes' sizes.
void Theora_ConvertToXRGB(const TheoraStockEntry& entry, int x, int y, int width, int height, std::uint8_t* out,
                          int outPitch, YuvRange range);

}  // namespace GameLib
