// The Ogg Theora decoder: the whole-stream index, the decode thread with its
// stock of pictures, and the YUV to 32-bit conversion.
//
// Thread hand-over: the game thread only moves the current packet and asks
// for pictures; the decode thread owns the Ogg reader and the libtheora
// decoder after the open. Both sides meet under the decoder's lock and wake
// each other with two auto-reset events, so neither spins while the other
// works, and a waiting side never misses a signal given between its check
// and its wait.
#include "DxMovieTheora.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DxGraphics.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxMovie.h"
#include "DxSystem.h"
#include "DxWinAPI.h"

namespace GameLib {

namespace {

constexpr std::size_t kReadBytes = 4096;
constexpr std::int32_t kTableGrowth = 1000;
// Idle waits of the thread and the game thread's waits for a picture are
// event waits; the timeouts only bound them should a signal be lost.
constexpr standin::DWORD kThreadIdleWaitMs = 10;
constexpr standin::DWORD kPictureWaitMs = 1;

void Signal(standin::HANDLE event) {
  if (event != nullptr && WinAPIData.SetEventFunc != nullptr) WinAPIData.SetEventFunc(event);
}

void Wait(standin::HANDLE event, standin::DWORD milliseconds) {
  if (event != nullptr && WinAPIData.WaitForSingleObjectFunc != nullptr) {
    WinAPIData.WaitForSingleObjectFunc(event, milliseconds);
  } else {
    Thread_Sleep(milliseconds);
  }
}

standin::HANDLE MakeEvent() {
  WinAPI_EnsureLoaded();
  if (WinAPIData.CreateEventAFunc == nullptr) return nullptr;
  return WinAPIData.CreateEventAFunc(nullptr, standin::FALSE, standin::FALSE, nullptr);
}

void CloseEvent(standin::HANDLE event) {
  if (event != nullptr && WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(event);
}

// ---- Reading ----------------------------------------------------------------------------------

// Starts reading again at the stream's beginning.
void Rewind(TheoraDecoder* d) {
  d->Functions.Seek(d->Stream, 0, kStreamSeekSet);
  ogg_sync_reset(&d->Sync);
  if (d->StreamStateMade != 0) ogg_stream_reset(&d->StreamState);
  d->BytesFed = 0;
  d->NextPacket = 0;
}

// The next page and its byte offset; false at the end of the stream.
bool ReadPage(TheoraDecoder* d, std::uint64_t* offset) {
  for (;;) {
    const int result = ogg_sync_pageout(&d->Sync, &d->Page);
    if (result > 0) {
      const std::uint64_t pending = static_cast<std::uint64_t>(d->Sync.fill - d->Sync.returned);
      const std::uint64_t pageBytes = static_cast<std::uint64_t>(d->Page.header_len + d->Page.body_len);
      if (offset != nullptr) *offset = d->BytesFed - pending - pageBytes;
      return true;
    }
    if (result < 0) continue;  // bytes skipped up to the next capture pattern
    char* buffer = ogg_sync_buffer(&d->Sync, static_cast<long>(kReadBytes));  // NOLINT(google-runtime-int)
    if (buffer == nullptr) return false;
    const std::size_t got = d->Functions.Read(buffer, 1, kReadBytes, d->Stream);
    if (got == 0) return false;
    ogg_sync_wrote(&d->Sync, static_cast<long>(got));  // NOLINT(google-runtime-int)
    d->BytesFed += got;
  }
}

// The next packet of the Theora stream (headers included); false at the end.
bool ReadPacket(TheoraDecoder* d) {
  for (;;) {
    const int result = ogg_stream_packetout(&d->StreamState, &d->Packet);
    if (result > 0) return true;
    if (result < 0) continue;  // a gap in the stream: take what follows
    if (!ReadPage(d, nullptr)) return false;
    if (ogg_page_serialno(&d->Page) == d->Serial) ogg_stream_pagein(&d->StreamState, &d->Page);
  }
}

// The next picture packet (headers skipped); false at the end.
bool ReadPicturePacket(TheoraDecoder* d) {
  while (ReadPacket(d)) {
    if (theora_packet_isheader(&d->Packet) == 0) return true;
  }
  return false;
}

// ---- Open -------------------------------------------------------------------------------------

// Finds the Theora stream among the first pages and reads its three headers.
bool ReadHeaders(TheoraDecoder* d) {
  for (;;) {
    if (!ReadPage(d, nullptr)) return false;
    if (ogg_page_bos(&d->Page) == 0) {
      if (d->StreamStateMade == 0) return false;
      if (ogg_page_serialno(&d->Page) == d->Serial) ogg_stream_pagein(&d->StreamState, &d->Page);
      break;
    }
    if (d->StreamStateMade != 0) continue;  // another stream starts beside ours
    ogg_stream_state candidate;
    ogg_stream_init(&candidate, ogg_page_serialno(&d->Page));
    ogg_stream_pagein(&candidate, &d->Page);
    ogg_packet packet;
    if (ogg_stream_packetout(&candidate, &packet) > 0 &&
        theora_decode_header(&d->Info, &d->Comment, &packet) >= 0) {
      d->StreamState = candidate;
      d->StreamStateMade = 1;
      d->Serial = ogg_page_serialno(&d->Page);
      d->HeaderCount = 1;
    } else {
      ogg_stream_clear(&candidate);
      // A failed attempt may leave parts of the records filled.
      theora_comment_clear(&d->Comment);
      theora_info_clear(&d->Info);
      theora_info_init(&d->Info);
      theora_comment_init(&d->Comment);
    }
  }
  while (d->HeaderCount < 3) {
    if (!ReadPacket(d)) return false;
    if (theora_decode_header(&d->Info, &d->Comment, &d->Packet) < 0) return false;
    ++d->HeaderCount;
  }
  return true;
}

template <typename T>
bool Grow(T** table, std::int32_t* capacity, std::int64_t needed) {
  if (needed <= *capacity) return true;
  const std::int64_t wanted = ((needed + kTableGrowth - 1) / kTableGrowth) * kTableGrowth;
  if (wanted * static_cast<std::int64_t>(sizeof(T)) > 0x7FFFFFFF) return false;
  void* grown = DXREALLOC(*table, static_cast<std::size_t>(wanted) * sizeof(T));
  if (grown == nullptr) return false;
  *table = static_cast<T*>(grown);
  *capacity = static_cast<std::int32_t>(wanted);
  return true;
}

// Walks the whole stream once: page entries, key-frame flags and the frame
// table. false (logged when memory ran out) when the stream cannot be used.
bool BuildIndex(TheoraDecoder* d) {
  Rewind(d);
  std::int32_t keyCapacity = 0;
  std::int64_t nextFrame = 0;
  for (;;) {
    std::uint64_t offset = 0;
    if (!ReadPage(d, &offset)) break;
    if (ogg_page_serialno(&d->Page) != d->Serial) continue;
    if (ogg_stream_pagein(&d->StreamState, &d->Page) != 0) continue;
    bool firstOnPage = true;
    for (;;) {
      const int result = ogg_stream_packetout(&d->StreamState, &d->Packet);
      if (result == 0) break;
      if (result < 0) continue;
      if (theora_packet_isheader(&d->Packet) != 0) continue;
      const std::int64_t packet = d->PacketCount;
      if (packet >= kTheoraMaxFrames) return false;  // more pictures than any movie may have
      if (firstOnPage) {
        if (!Grow(&d->Pages, &d->PageCapacity, d->PageCount + 1)) {
          AddLogTextUTF16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
          return false;
        }
        d->Pages[d->PageCount++] = {static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xFFFFFFFFu)),
                                    static_cast<std::uint32_t>(packet), 0, 0};
        firstOnPage = false;
      }
      if (!Grow(&d->KeyFrames, &keyCapacity, packet + 1)) {
        AddLogTextUTF16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
        return false;
      }
      d->KeyFrames[packet] = theora_packet_iskeyframe(&d->Packet) == 1 ? 1 : 0;
      // The granule position names the frame by index (integer arithmetic,
      // unlike the floating end time, which would put every picture one
      // frame late). It is checked before it sizes the table.
      std::int64_t frame = nextFrame;
      if (d->Packet.granulepos >= 0) {
        frame = theora_granule_frame(&d->State, d->Packet.granulepos);
        if (frame < 0 || frame >= kTheoraMaxFrames) return false;
      }
      if (frame >= d->FrameCount) {
        if (!Grow(&d->FrameTable, &d->FrameCapacity, frame + 1)) {
          AddLogTextUTF16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
          return false;
        }
        for (std::int64_t f = d->FrameCount; f <= frame; ++f) d->FrameTable[f] = static_cast<std::int32_t>(packet);
        d->FrameCount = static_cast<std::int32_t>(frame + 1);
      }
      ++d->Pages[d->PageCount - 1].PacketCount;
      nextFrame = frame + 1;
      ++d->PacketCount;
    }
  }
  if (d->PageCount > 0) d->Pages[0].Offset = 0;
  return d->PacketCount > 0 && d->FrameCount > 0;
}

// ---- Decoding ---------------------------------------------------------------------------------

// Brings the decoder to the picture of `target`: from the last key frame at
// or before it when one lies ahead of the reader, else packet by packet
// from where the decoder stands (rewinding when the target lies behind).
// 0, or -1 when the stream ended first.
int DecodeThrough(TheoraDecoder* d, std::int32_t target) {
  if (target == d->DecodePosition && d->NextPacket == target + 1) return 0;
  std::int32_t key = target;
  while (key > 0 && d->KeyFrames[key] == 0) --key;
  const bool contiguous = d->DecodePosition >= 0 && d->DecodePosition == d->NextPacket - 1;
  if (target < d->NextPacket || (key < d->NextPacket && !contiguous)) {
    Rewind(d);
    d->DecodePosition = -1;
  }
  const std::int32_t start = key >= d->NextPacket ? key : d->NextPacket;
  while (d->NextPacket <= target) {
    if (!ReadPicturePacket(d)) return -1;
    if (d->NextPacket >= start) {
      theora_decode_packetin(&d->State, &d->Packet);
      if (d->Packet.granulepos >= 0) {
        ogg_int64_t granule = d->Packet.granulepos;
        theora_control(&d->State, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
      }
      d->DecodePosition = d->NextPacket;
    }
    ++d->NextPacket;
  }
  return 0;
}

// Circular distance from the current packet forward to `packet`.
std::int32_t Ahead(const TheoraDecoder* d, std::int32_t packet) {
  const auto count = static_cast<std::int32_t>(d->PacketCount);
  return ((packet - d->CurrentPacket) % count + count) % count;
}

TheoraStockEntry* FindInStock(TheoraDecoder* d, std::int32_t packet) {
  for (std::int32_t i = 0; i < d->StockSize; ++i)
    if (d->Stock[i].Valid != 0 && d->Stock[i].Packet == packet) return &d->Stock[i];
  return nullptr;
}

// Copies the decoder's picture into a stock entry; false when its planes
// cannot be allocated (the entry stays invalid).
bool CopyPicture(TheoraDecoder* d, TheoraStockEntry* entry) {
  yuv_buffer yuv{};
  if (theora_decode_YUVout(&d->State, &yuv) != 0 || yuv.y == nullptr || yuv.u == nullptr || yuv.v == nullptr)
    return false;
  const int yBytesPerRow = std::abs(yuv.y_stride);
  const int uvStride = std::abs(yuv.uv_stride);
  if (entry->YPlane == nullptr || entry->YStride != yBytesPerRow || entry->YWidth != yuv.y_width ||
      entry->YHeight != yuv.y_height || entry->UVRowBytes != 2 * uvStride || entry->UVWidth != yuv.uv_width ||
      entry->UVHeight != yuv.uv_height) {
    DXFREE(entry->YPlane);
    DXFREE(entry->UVPlane);
    entry->YPlane = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(yBytesPerRow) * yuv.y_height));
    entry->UVPlane = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(2 * uvStride) * yuv.uv_height));
    if (entry->YPlane == nullptr || entry->UVPlane == nullptr) {
      DXFREE(entry->YPlane);
      DXFREE(entry->UVPlane);
      entry->YPlane = entry->UVPlane = nullptr;
      return false;
    }
    entry->YWidth = yuv.y_width;
    entry->YHeight = yuv.y_height;
    entry->YStride = yBytesPerRow;
    entry->UVWidth = yuv.uv_width;
    entry->UVHeight = yuv.uv_height;
    entry->UVRowBytes = 2 * uvStride;
  }
  for (int row = 0; row < yuv.y_height; ++row)
    std::memcpy(entry->YPlane + static_cast<std::size_t>(row) * yBytesPerRow,
                yuv.y + static_cast<std::ptrdiff_t>(row) * yuv.y_stride, static_cast<std::size_t>(yBytesPerRow));
  for (int row = 0; row < yuv.uv_height; ++row) {
    std::uint8_t* out = entry->UVPlane + static_cast<std::size_t>(row) * entry->UVRowBytes;
    const unsigned char* u = yuv.u + static_cast<std::ptrdiff_t>(row) * yuv.uv_stride;
    const unsigned char* v = yuv.v + static_cast<std::ptrdiff_t>(row) * yuv.uv_stride;
    for (int i = 0; i < uvStride; ++i) {
      out[2 * i] = u[i];
      out[2 * i + 1] = v[i];
    }
  }
  return true;
}

// One pass of the decode thread: 2 when it is to end, else 0.
int Theora_DecodeStep(TheoraDecoder* d) {
  CRITSECT_LOCK(&d->Lock);
  if (d->EndRequest != 0) {
    d->ThreadState = kTheoraThreadEnded;
    CritSect_Unlock(&d->Lock);
    Signal(d->StateEvent);
    return 2;
  }
  if (d->Started == 0 || d->DataEnded != 0 || d->CurrentPacket < 0) {
    CritSect_Unlock(&d->Lock);
    Signal(d->StateEvent);
    Wait(d->WakeEvent, kThreadIdleWaitMs);
    return 0;
  }
  // Entries outside the window of the next StockSize packets (counted
  // round the end, so a looping movie has its first pictures ready) are
  // of no more use.
  TheoraStockEntry* free = nullptr;
  for (std::int32_t i = 0; i < d->StockSize; ++i) {
    TheoraStockEntry& e = d->Stock[i];
    if (e.Valid != 0 && Ahead(d, e.Packet) >= d->StockSize) e.Valid = 0;
    if (e.Valid == 0 && free == nullptr) free = &e;
  }
  std::int32_t wanted = -1;
  const auto count = static_cast<std::int32_t>(d->PacketCount);
  for (std::int32_t i = 0; i < d->StockSize && i < count; ++i) {
    const std::int32_t packet = (d->CurrentPacket + i) % count;
    if (FindInStock(d, packet) == nullptr) {
      wanted = packet;
      break;
    }
  }
  if (wanted < 0 || free == nullptr) {
    if (d->ThreadState != kTheoraThreadIdle) {
      d->ThreadState = kTheoraThreadIdle;
      d->IdleTime = GetMilliSecondCount();
    }
    CritSect_Unlock(&d->Lock);
    Signal(d->StateEvent);
    Wait(d->WakeEvent, kThreadIdleWaitMs);
    return 0;
  }
  d->ThreadState = kTheoraThreadDecoding;
  CritSect_Unlock(&d->Lock);

  // The reader, the decoder and the free entry are this thread's alone.
  const bool decoded = DecodeThrough(d, wanted) == 0;
  const bool copied = decoded && CopyPicture(d, free);

  CRITSECT_LOCK(&d->Lock);
  if (copied) {
    free->Valid = 1;
    free->Packet = wanted;
  } else {
    d->DataEnded = 1;  // the picture cannot be had: waiting for it would never end
  }
  CritSect_Unlock(&d->Lock);
  Signal(d->StateEvent);
  return 0;
}

void TheoraDecodeThreadProc(ThreadInfo*, void* parameter) {
  auto* d = static_cast<TheoraDecoder*>(parameter);
  while (Theora_DecodeStep(d) != 2) {
  }
}

// Makes the decoder's two events and starts its decode thread, waiting
// until the thread has really been resumed. 0, or -1 (logged) when no
// thread could be made.
int Theora_StartDecodeThread(TheoraDecoder* d) {
  d->WakeEvent = MakeEvent();
  d->StateEvent = MakeEvent();
  d->ThreadState = kTheoraThreadDecoding;
  if (Thread_Launch(&d->Thread, &TheoraDecodeThreadProc, d) != 0) {
    AddLogTextUTF16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return -1;
  }
  while (Thread_Resume(&d->Thread) == 0) Thread_Sleep(0);
  return 0;
}

void FreeDecoder(TheoraDecoder* d) {
  if (d->Stock != nullptr) {
    for (std::int32_t i = 0; i < d->StockSize; ++i) {
      DXFREE(d->Stock[i].YPlane);
      DXFREE(d->Stock[i].UVPlane);
    }
    DXFREE(d->Stock);
  }
  DXFREE(d->Pages);
  DXFREE(d->KeyFrames);
  DXFREE(d->FrameTable);
  BaseImage_Free(&d->FrameImage);
  if (d->YGraph >= 0) DeleteGraphHandle(d->YGraph);
  if (d->UVGraph >= 0) DeleteGraphHandle(d->UVGraph);
  if (d->StateMade != 0) theora_clear(&d->State);
  if (d->StreamStateMade != 0) ogg_stream_clear(&d->StreamState);
  ogg_sync_clear(&d->Sync);
  theora_comment_clear(&d->Comment);
  theora_info_clear(&d->Info);
  CloseEvent(d->WakeEvent);
  CloseEvent(d->StateEvent);
  CritSect_Delete(&d->Lock);
  DXFREE(d);
}

void MarkStale(TheoraDecoder* d) {
  d->ImageCurrent = 0;
  d->GraphsCurrent = 0;
  d->SurfaceCurrent = 0;
}

}  // namespace

// ---- Conversion -------------------------------------------------------------------------------

namespace {

std::uint32_t PackPixel(int blue, int green, int red) {
  return static_cast<std::uint32_t>(blue) | static_cast<std::uint32_t>(green) << 8 |
         static_cast<std::uint32_t>(red) << 16 | 0xFF000000u;
}

using YuvTablesOfRange = std::int32_t[5][256];

// One pixel from its luma and the chroma pair that covers it, in the
// conversion of YuvTerms through the tables of the frame's range.
inline void ConvertPixel(const YuvTablesOfRange& t, int luma, int u, int v, std::uint8_t* to) {
  const std::uint8_t* clamp = ClampTable + ClampTableOffset;
  // 14-bit fixed point; the green tables hold the negated terms.
  const int yy = t[4][luma];
  const std::uint32_t packed = PackPixel(clamp[(yy + t[3][u]) >> 14], clamp[(yy + t[1][u] + t[2][v]) >> 14],
                                         clamp[(yy + t[0][v]) >> 14]);
  std::memcpy(to, &packed, 4);
}

// One row of 4:2:0 pictures: each chroma pair serves two neighbouring
// pixels, so its three terms are looked up once per pair.
void ConvertRowHalf(const YuvTablesOfRange& t, const std::uint8_t* luma, const std::uint8_t* chroma, int x, int end,
                    std::uint8_t* out) {
  const std::uint8_t* clamp = ClampTable + ClampTableOffset;
  const auto pixel = [&](int at, std::uint8_t* to) {
    ConvertPixel(t, luma[at], chroma[2 * (at >> 1)], chroma[2 * (at >> 1) + 1], to);
  };
  if ((x & 1) != 0 && x < end) {
    pixel(x++, out);
    out += 4;
  }
  for (; x + 1 < end; x += 2, out += 8) {
    const int u = chroma[x];
    const int v = chroma[x + 1];
    const int blue = t[3][u];
    const int green = t[1][u] + t[2][v];
    const int red = t[0][v];
    const int y0 = t[4][luma[x]];
    const int y1 = t[4][luma[x + 1]];
    const std::uint32_t packed[2] = {
        PackPixel(clamp[(y0 + blue) >> 14], clamp[(y0 + green) >> 14], clamp[(y0 + red) >> 14]),
        PackPixel(clamp[(y1 + blue) >> 14], clamp[(y1 + green) >> 14], clamp[(y1 + red) >> 14])};
    std::memcpy(out, packed, 8);
  }
  if (x < end) pixel(x, out);
}

}  // namespace

void Theora_ConvertToXRGB(const TheoraStockEntry& e, int x0, int y0, int width, int height, std::uint8_t* out,
                          int outPitch, YuvRange range) {
  const YuvTablesOfRange& t = YuvTables[static_cast<int>(range)];
  const bool half = e.UVWidth * 2 == e.YWidth && e.UVHeight * 2 == e.YHeight;
  for (int row = 0; row < height; ++row) {
    const int y = y0 + row;
    const std::uint8_t* lumaRow = e.YPlane + static_cast<std::size_t>(y) * e.YStride;
    std::uint8_t* pixel = out + static_cast<std::ptrdiff_t>(row) * outPitch;
    if (half) {
      ConvertRowHalf(t, lumaRow, e.UVPlane + static_cast<std::size_t>(y >> 1) * e.UVRowBytes, x0, x0 + width, pixel);
      continue;
    }
    // Any other layout (4:2:2, 4:4:4): the chroma sample that covers the
    // pixel in proportion to the two planes' sizes, in the same conversion.
    const int chromaY = e.YHeight > 0 ? static_cast<int>(static_cast<std::int64_t>(y) * e.UVHeight / e.YHeight) : 0;
    const std::uint8_t* chromaRow =
        e.UVPlane + static_cast<std::size_t>(std::min(chromaY, e.UVHeight - 1)) * e.UVRowBytes;
    for (int column = 0; column < width; ++column, pixel += 4) {
      const int x = x0 + column;
      const int pair = std::min(e.YWidth > 0 ? static_cast<int>(static_cast<std::int64_t>(x) * e.UVWidth / e.YWidth) : 0,
                                std::max(e.UVWidth - 1, 0));
      ConvertPixel(t, lumaRow[x], chromaRow[2 * pair], chromaRow[2 * pair + 1], pixel);
    }
  }
}

namespace {

// The picture's part of a stock entry as Y and UV graphs; the chroma
// rectangle follows the luma one in proportion to the two planes' sizes.
int UploadGraphs(TheoraDecoder* d, const TheoraStockEntry& e) {
  if (e.YWidth <= 0 || e.YHeight <= 0) return -1;
  const auto scale = [](int value, int to, int from) {
    return static_cast<int>(static_cast<std::int64_t>(value) * to / from);
  };
  const int uvX = scale(d->PictureX, e.UVWidth, e.YWidth);
  const int uvY = scale(d->PictureY, e.UVHeight, e.YHeight);
  MoviePlanes planes{};
  planes.Y = e.YPlane + static_cast<std::size_t>(d->PictureY) * e.YStride + d->PictureX;
  planes.YPitch = e.YStride;
  planes.YWidth = d->PictureWidth;
  planes.YHeight = d->PictureHeight;
  planes.UV = e.UVPlane + static_cast<std::size_t>(uvY) * e.UVRowBytes + static_cast<std::size_t>(uvX) * 2;
  planes.UVPitch = e.UVRowBytes;
  planes.UVWidth = std::min(scale(d->PictureWidth + e.YWidth / e.UVWidth - 1, e.UVWidth, e.YWidth), e.UVWidth - uvX);
  planes.UVHeight =
      std::min(scale(d->PictureHeight + e.YHeight / e.UVHeight - 1, e.UVHeight, e.YHeight), e.UVHeight - uvY);
  return Movie_UploadYuvGraphs(planes, &d->YGraph, &d->UVGraph);
}

}  // namespace

// ---- Interface --------------------------------------------------------------------------------

TheoraDecoder* Theora_Open(const StreamDataFunctions* functions, void* stream, int stockSize, int noYUVGraphs,
                           int, void*) {
  if (functions == nullptr || stream == nullptr || stockSize <= 0) return nullptr;
  char magic[4] = {};
  if (functions->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
  functions->Seek(stream, 0, kStreamSeekSet);

  auto* d = static_cast<TheoraDecoder*>(DXCALLOC(sizeof(TheoraDecoder)));
  if (d == nullptr) {
    AddLogTextUTF16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  CritSect_Init(&d->Lock);
  d->CurrentPacket = -1;
  d->CurrentFrame = -1;
  d->DecodePosition = -1;
  d->YGraph = -1;
  d->UVGraph = -1;
  d->NoYUVGraphs = noYUVGraphs;
  d->Functions = *functions;
  d->Stream = stream;
  ogg_sync_init(&d->Sync);
  theora_info_init(&d->Info);
  theora_comment_init(&d->Comment);

  if (!ReadHeaders(d) || d->Info.fps_numerator == 0 || d->Info.fps_denominator == 0 || d->Info.frame_width == 0 ||
      d->Info.frame_height == 0) {
    FreeDecoder(d);
    return nullptr;
  }
  if (theora_decode_init(&d->State, &d->Info) != 0) {
    FreeDecoder(d);
    return nullptr;
  }
  d->StateMade = 1;
  d->FramesPerSecond = static_cast<double>(d->Info.fps_numerator) / d->Info.fps_denominator;
  d->PictureWidth = static_cast<std::int32_t>(d->Info.frame_width);
  d->PictureHeight = static_cast<std::int32_t>(d->Info.frame_height);
  d->PictureX = static_cast<std::int32_t>(d->Info.offset_x);
  d->PictureY = static_cast<std::int32_t>(d->Info.offset_y);
  if (d->PictureX + d->PictureWidth > static_cast<std::int32_t>(d->Info.width) ||
      d->PictureY + d->PictureHeight > static_cast<std::int32_t>(d->Info.height)) {
    FreeDecoder(d);
    return nullptr;
  }
  if (!BuildIndex(d)) {
    FreeDecoder(d);
    return nullptr;
  }
  Rewind(d);

  if (BaseImage_CreateXRGB8(d->PictureWidth, d->PictureHeight, &d->FrameImage) != 0) {
    AddLogTextUTF16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
    FreeDecoder(d);
    return nullptr;
  }
  d->Stock = static_cast<TheoraStockEntry*>(DXCALLOC(sizeof(TheoraStockEntry) * static_cast<std::size_t>(stockSize)));
  if (d->Stock == nullptr) {
    AddLogTextUTF16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
    FreeDecoder(d);
    return nullptr;
  }
  d->StockSize = stockSize;

  if (Theora_StartDecodeThread(d) != 0) {
    FreeDecoder(d);
    return nullptr;
  }

  Theora_SeekToFrame(d, 0);
  CRITSECT_LOCK(&d->Lock);
  d->Started = 1;
  CritSect_Unlock(&d->Lock);
  Signal(d->WakeEvent);
  Theora_UpdateFrame(d, 1, 1, 1, nullptr);
  return d;
}

void Theora_Close(TheoraDecoder* d) {
  if (d == nullptr) return;
  if (Thread_IsValid(&d->Thread) != 0) {
    CRITSECT_LOCK(&d->Lock);
    d->EndRequest = 1;
    CritSect_Unlock(&d->Lock);
    for (;;) {
      Signal(d->WakeEvent);
      CRITSECT_LOCK(&d->Lock);
      const bool ended = d->ThreadState == kTheoraThreadEnded;
      CritSect_Unlock(&d->Lock);
      if (ended) break;
      Wait(d->StateEvent, kPictureWaitMs);
    }
    // The state is set just before the thread function returns; wait for
    // the thread itself so nothing of it runs once the record is freed.
    if (WinAPIData.WaitForSingleObjectFunc != nullptr)
      WinAPIData.WaitForSingleObjectFunc(d->Thread.ThreadHandle, standin::INFINITE);
    Thread_Close(&d->Thread);
  }
  FreeDecoder(d);
}

int Theora_GetInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
  if (d == nullptr || info == nullptr) return -1;
  info->FramesPerSecond = d->FramesPerSecond;
  info->FrameCount = d->FrameCount;
  info->Width = d->PictureWidth;
  info->Height = d->PictureHeight;
  return 0;
}

int Theora_GetCurrentFrame(TheoraDecoder* d) { return d == nullptr ? -1 : d->CurrentFrame; }

int Theora_AdvanceFrames(TheoraDecoder* d, int count) {
  if (d == nullptr) return -1;
  if (count <= 0) return 0;
  CRITSECT_LOCK(&d->Lock);
  d->CurrentFrame = static_cast<std::int32_t>((static_cast<std::int64_t>(d->CurrentFrame) + count) % d->FrameCount);
  d->CurrentPacket = d->FrameTable[d->CurrentFrame];
  MarkStale(d);
  CritSect_Unlock(&d->Lock);
  Signal(d->WakeEvent);
  return 0;
}

int Theora_SeekToFrame(TheoraDecoder* d, int frame) {
  if (d == nullptr) return -1;
  frame = std::clamp(frame, 0, d->FrameCount - 1);
  CRITSECT_LOCK(&d->Lock);
  d->CurrentFrame = frame;
  if (d->FrameTable[frame] != d->CurrentPacket) {
    MarkStale(d);
    d->CurrentPacket = d->FrameTable[frame];
    // A picture that failed before may be had after a jump elsewhere.
    d->DataEnded = 0;
  }
  CritSect_Unlock(&d->Lock);
  Signal(d->WakeEvent);
  return 0;
}

int Theora_SeekToTime(TheoraDecoder* d, std::int64_t microseconds) {
  if (d == nullptr) return -1;
  if (microseconds < 0) microseconds = 0;
  // Whole numbers throughout: a time that is an exact frame start (1 s at 30
  // frames per second) lands on that frame, not on a rounding just below it.
  const std::uint64_t frame =
      MovieFrameAt(static_cast<std::uint64_t>(microseconds), d->Info.fps_numerator, d->Info.fps_denominator);
  return Theora_SeekToFrame(d, static_cast<int>(std::min<std::uint64_t>(frame, kTheoraMaxFrames)));
}

int Theora_UpdateFrame(TheoraDecoder* d, int wantImage, int wantGraphs, int, void*) {
  if (d == nullptr) return 0;
  const bool image = wantImage != 0 && d->ImageCurrent == 0;
  const bool graphs = wantGraphs != 0 && d->NoYUVGraphs == 0 && d->GraphsCurrent == 0 && Movie_GraphsPossible();
  if (!image && !graphs) return 0;
  for (;;) {
    CRITSECT_LOCK(&d->Lock);
    if (d->ThreadState == kTheoraThreadEnded) {
      CritSect_Unlock(&d->Lock);
      return 0;
    }
    TheoraStockEntry* entry = FindInStock(d, d->CurrentPacket);
    const bool ended = d->DataEnded != 0;
    CritSect_Unlock(&d->Lock);
    if (entry != nullptr) {
      // Only this thread moves the current packet, so the entry stays in the
      // window (and untouched by the decode thread) while it is read.
      if (graphs && UploadGraphs(d, *entry) == 0) d->GraphsCurrent = 1;
      if (image) {
        // Theora's headers know studio range only: its colour spaces are
        // the broadcast ones.
        Theora_ConvertToXRGB(*entry, d->PictureX, d->PictureY, d->PictureWidth, d->PictureHeight,
                             static_cast<std::uint8_t*>(d->FrameImage.Pixels), d->FrameImage.Pitch, YuvRange::Studio);
        d->ImageCurrent = 1;
      }
      return 1;
    }
    if (ended) return 0;
    Signal(d->WakeEvent);
    Wait(d->StateEvent, kPictureWaitMs);
  }
}

const BASEIMAGE* Theora_GetFrameImage(TheoraDecoder* d) {
  if (d == nullptr) return nullptr;
  Theora_UpdateFrame(d, 1, 0, 0, nullptr);
  return &d->FrameImage;
}

int Theora_GetYGraph(TheoraDecoder* d) { return d == nullptr ? -1 : d->YGraph; }
int Theora_GetUVGraph(TheoraDecoder* d) { return d == nullptr ? -1 : d->UVGraph; }
void* Theora_GetFrameSurface(TheoraDecoder*) { return nullptr; }
void Theora_InvalidateSurface(TheoraDecoder* d) {
  if (d == nullptr) return;
  d->SurfaceLost = 1;
  // The Y and UV graphs lose their pixels with the device as well: the
  // current frame is uploaded again the next time it is asked for.
  CRITSECT_LOCK(&d->Lock);
  d->GraphsCurrent = 0;
  d->SurfaceCurrent = 0;
  CritSect_Unlock(&d->Lock);
}

}  // namespace GameLib
