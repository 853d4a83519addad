/*
 * Turns a binary data file into bounded field reads: the whole file goes into memory, its header
 * yields seeds and flags, the body is descrambled in place, and a cursor walks the fields.
 * CheckDataFileBody sums the descrambled body, so it has to come after OpenDataFileBody. Strings
 * not flagged UTF-8 depend on the shared g_CodePageIndex at the moment they are read. A bad read
 * just sets the cursor's flag, whereas a failed sum renames the file, shows a report and ends the
 * process.
 */
#include "Runtime/Data/DataFile.h"

#include <cstdlib>
#include <cstring>

#include "DxFile.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/ErrorReport.h"
#include "standin/crt.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace GameRuntime {

const char* const kCodePageLocales[kCodePageLocaleCount] = {
    "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
    "ENU_USA.1252", "DEU_DEU.1252", "", "", ""};

std::int32_t g_CodePageIndex = 1;

// The range test guards the array because the index is a plain global that other code can set: 2
// gives KOR_KOR.949, while -1 or 10 gives the empty locale.
const char* CurrentCodePageLocale() {
  if (g_CodePageIndex < 0 || g_CodePageIndex >= kCodePageLocaleCount) return "";
  return kCodePageLocales[g_CodePageIndex];
}

// ---- Headers ------------------------------------------------------------------------------

namespace {

// Every scrambled file but Game.dat keeps its seeds in bytes 0, 3 and 9 and
// its check byte in byte 2; all-zero seeds mean there is nothing to check.
void TakeSeedsAndCheck(const std::uint8_t* data, DataFileHeaderInfo* info) {
  info->seeds[0] = data[0];
  info->seeds[1] = data[3];
  info->seeds[2] = data[9];
  info->checkByte = data[2];
  // CheckDataFileBody looks at this flag and not at `plain`, so an unscrambled file with a
  // non-zero seed byte still has its sum tested.
  info->needsCheck = data[0] != 0 || data[3] != 0 || data[9] != 0;
}

}  // namespace

bool ParseDataFileHeader(const std::uint8_t* data, std::size_t size, DataFileKind kind,
                         DataFileHeaderInfo* info) {
  if (data == nullptr || info == nullptr || size < kDataFileHeaderSize) return false;
  *info = DataFileHeaderInfo{};
  info->bodyStart = kDataFileHeaderSize;
  const bool word = data[1] == 'V' && data[4] == 'E' && data[5] == 'L' && data[7] == 'K';
  if (kind == DataFileKind::GameDat) {
    info->plain = word && data[8] == 'M';
    // Bytes 6 and 9 swap roles between the layouts: here 6 is a seed and 9 the flag, in the other
    // kinds 6 is the flag and 9 a seed.
    info->utf8 = data[9] == 'U';
    // The order counts, since each seed drives the pass of its index: byte 0 every byte, byte 8
    // every second, byte 6 every fifth.
    info->seeds[0] = data[0];
    info->seeds[1] = data[8];
    info->seeds[2] = data[6];
    info->needsCheck = false;
    return true;
  }
  const std::uint8_t marker = kind == DataFileKind::CommonEvent ? 'C' : 'M';
  info->plain = word && data[8] == marker;
  info->utf8 = data[6] == 'U';
  TakeSeedsAndCheck(data, info);
  return true;
}

bool ParseMapFileHeader(const std::uint8_t* data, std::size_t size, DataFileHeaderInfo* info) {
  if (data == nullptr || info == nullptr || size < kMapFileHeaderSize) return false;
  *info = DataFileHeaderInfo{};
  info->bodyStart = kMapFileHeaderSize;
  info->plain = std::memcmp(data + 10, "VELKM", 5) == 0;
  info->utf8 = data[16] == 'U';
  TakeSeedsAndCheck(data, info);
  return true;
}

// ---- Cursor -------------------------------------------------------------------------------

void DataFileCursor::Attach(const std::uint8_t* data, std::size_t size, bool utf8) {
  data_ = data;
  size_ = data != nullptr ? size : 0;
  position_ = 0;
  utf8_ = utf8;
  damaged_ = false;
}

bool DataFileCursor::Take(std::size_t count) {
  // position_ never exceeds size_, so this subtraction cannot wrap, while position_ + count could.
  // Nothing moves here; the caller advances. The damage flag lasts until the next Attach, yet a
  // later, smaller read can still succeed.
  if (count > size_ - position_) {
    damaged_ = true;
    return false;
  }
  return true;
}

std::uint8_t DataFileCursor::ReadByte() {
  if (!Take(1)) return 0;
  return data_[position_++];
}

std::int16_t DataFileCursor::ReadInt16() {
  if (!Take(2)) return 0;
  const std::uint16_t value =
      static_cast<std::uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
  position_ += 2;
  return static_cast<std::int16_t>(value);
}

std::int32_t DataFileCursor::ReadInt32() {
  if (!Take(4)) return 0;
  const std::uint32_t value = static_cast<std::uint32_t>(data_[position_]) |
                              (static_cast<std::uint32_t>(data_[position_ + 1]) << 8) |
                              (static_cast<std::uint32_t>(data_[position_ + 2]) << 16) |
                              (static_cast<std::uint32_t>(data_[position_ + 3]) << 24);
  position_ += 4;
  return static_cast<std::int32_t>(value);
}

bool DataFileCursor::ReadBytes(void* output, std::size_t count) {
  if (!Take(count)) return false;
  if (count > 0) std::memcpy(output, data_ + position_, count);
  position_ += count;
  return true;
}

bool DataFileCursor::SkipBytes(std::size_t count) {
  if (!Take(count)) return false;
  position_ += count;
  return true;
}

std::string DataFileCursor::ReadString() {
  const std::int32_t length = ReadInt32();
  if (damaged_) return {};
  // The sign is tested before the cast, which would turn -1 into a huge size. A refused length
  // leaves the position just after the length field.
  if (length < 0 || static_cast<std::size_t>(length) > Remaining()) {
    damaged_ = true;
    return {};
  }
  const char* bytes = reinterpret_cast<const char*>(data_ + position_);
  // With a length of 8 and "abc" followed by zeros, the text has 3 bytes but the position still
  // moves by 8, so the next field is read from its right place.
  const std::size_t textLength = ::strnlen(bytes, static_cast<std::size_t>(length));
  position_ += static_cast<std::size_t>(length);
  std::string text(bytes, textLength);
  if (utf8_ || text.empty()) return text;
  return CodePageToUtf8(text.c_str(), CurrentCodePageLocale());
}

bool DataFileCursor::SeekTo(std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) > size_) {
    damaged_ = true;
    return false;
  }
  position_ = static_cast<std::size_t>(offset);
  return true;
}

bool DataFileCursor::CountFits(std::int64_t count, std::size_t minBytesEach) {
  if (count < 0) {
    damaged_ = true;
    return false;
  }
  // Dividing avoids the overflow a product could have. With 10 bytes left and 4 per item, 10 / 4 =
  // 2, so a count of 3 is refused.
  if (minBytesEach > 0 && static_cast<std::uint64_t>(count) > Remaining() / minBytesEach) {
    damaged_ = true;
    return false;
  }
  return true;
}

// ---- Scrambler ----------------------------------------------------------------------------

namespace {

// One pass of the C runtime generator seeded with `seed` (state * 214013 +
// 2531011, result bits 16-30). The sequence is stepped in local copies of
// the state: four lanes, each jumping four values at a time, so the
// multiplications do not wait on one another. The thread's generator is left
// in the state the pass's own rand() calls would have left it.
constexpr std::uint32_t kRandMul = 214013u;
constexpr std::uint32_t kRandAdd = 2531011u;
// Four generator steps folded into one, modulo 2^32; the unsigned wrap-around is part of the
// arithmetic, so the 32-bit type must stay.
constexpr std::uint32_t kRandMul4 = kRandMul * kRandMul * kRandMul * kRandMul;
constexpr std::uint32_t kRandAdd4 =
    kRandAdd * (kRandMul * kRandMul * kRandMul + kRandMul * kRandMul + kRandMul + 1u);

// Keeps the top three of the 15 result bits, a key of 0 to 7, so the XOR touches just a byte's low
// three bits. Seed 1 yields 41, then 18467, hence keys 0 and 4.
inline std::uint8_t KeyOf(std::uint32_t state) {
  return static_cast<std::uint8_t>(((state >> 16) & 0x7FFFu) >> 12);
}

void RunPass(std::uint8_t* buffer, std::int32_t start, std::int32_t end, std::uint8_t seed,
             std::int32_t step) {
  std::uint32_t state = seed;
  std::int64_t p = start;
  if (end > start) {
    // Rounds up so that a partial last step counts: start 10, end 21, step 5 gives (11 + 4) / 5 =
    // 3, for positions 10, 15 and 20.
    const std::int64_t count = (static_cast<std::int64_t>(end) - start + step - 1) / step;
    std::int64_t i = 0;
    if (count >= 8) {
      // Plain locals, so that the byte stores cannot alias the lanes.
      std::uint32_t l0 = state * kRandMul + kRandAdd;
      std::uint32_t l1 = l0 * kRandMul + kRandAdd;
      std::uint32_t l2 = l1 * kRandMul + kRandAdd;
      std::uint32_t l3 = l2 * kRandMul + kRandAdd;
      const std::int64_t stride = step;
      for (; i + 4 <= count; i += 4, p += 4 * stride) {
        buffer[p] ^= KeyOf(l0);
        buffer[p + stride] ^= KeyOf(l1);
        buffer[p + 2 * stride] ^= KeyOf(l2);
        buffer[p + 3 * stride] ^= KeyOf(l3);
        // The lanes jump only if another full group follows, so l3 ends as the state of the last
        // value used. With count 10 the second group does not jump, l3 is the 8th state, and the
        // tail loop makes the 9th and 10th.
        if (i + 8 <= count) {
          l0 = l0 * kRandMul4 + kRandAdd4;
          l1 = l1 * kRandMul4 + kRandAdd4;
          l2 = l2 * kRandMul4 + kRandAdd4;
          l3 = l3 * kRandMul4 + kRandAdd4;
        }
      }
      state = l3;
    }
    for (; i < count; ++i, p += step) {
      state = state * kRandMul + kRandAdd;
      buffer[p] ^= KeyOf(state);
    }
  }
  standin::MsvcSrand(state);
}

std::uint8_t BodySum(const std::uint8_t* buffer, std::int32_t start, std::int32_t end) {
  std::uint32_t sum = 0;
  for (std::int64_t p = start; p < end; ++p) sum += buffer[p];
  return static_cast<std::uint8_t>(sum);
}

}  // namespace

bool ScrambleDataBody(std::uint8_t* buffer, std::int32_t start, std::int32_t end,
                      std::int32_t seedCount, const std::uint8_t* seeds, std::int32_t mode,
                      std::uint8_t* checkByte) {
  if (seedCount > 3) seedCount = 3;
  if (seedCount < 0 || seeds == nullptr) seedCount = 0;
  // All-zero seeds return before the check byte is written or compared. A count of 0 skips this
  // test, which lets CheckDataFileBody ask for the sum alone.
  if (seedCount >= 1) {
    bool allZero = true;
    for (std::int32_t i = 0; i < seedCount; ++i) allZero = allZero && seeds[i] == 0;
    if (allZero) return true;
  }
  if (buffer == nullptr && start < end) return mode <= 0;
  if (mode < 0 && checkByte != nullptr) *checkByte = BodySum(buffer, start, end);
  static constexpr std::int32_t kSteps[3] = {1, 2, 5};
  // The keys depend on seed and position, not on the data, so running the same seeds again
  // restores the bytes. A zero seed beside a non-zero one still runs its pass.
  for (std::int32_t i = 0; i < seedCount; ++i) RunPass(buffer, start, end, seeds[i], kSteps[i]);
  if (mode > 0) return checkByte != nullptr && BodySum(buffer, start, end) == *checkByte;
  return true;
}

void DescrambleDataBody(std::uint8_t* buffer, std::int32_t start, std::int32_t end,
                        std::int32_t seedCount, const std::uint8_t* seeds, std::int32_t mode,
                        std::uint8_t* checkByte, const char* fileName) {
  if (!ScrambleDataBody(buffer, start, end, seedCount, seeds, mode, checkByte))
    FailDamagedDataFile(fileName);
}

void OpenDataFileBody(std::vector<std::uint8_t>& file, const DataFileHeaderInfo& info, const std::string& path,
                      DataFileCursor& cursor) {
  const auto bodyStart = static_cast<std::int32_t>(info.bodyStart);
  if (!info.plain) {
    // Mode 0 asks for no check and so cannot fail. `info` stays unchanged, so a second call on the
    // same buffer would scramble it again.
    DescrambleDataBody(file.data(), bodyStart, static_cast<std::int32_t>(file.size()), 3, info.seeds, 0, nullptr,
                       path.c_str());
  }
  cursor.Attach(file.data(), file.size(), info.utf8);
  cursor.SeekTo(bodyStart);
}

void CheckDataFileBody(std::vector<std::uint8_t>& file, const DataFileHeaderInfo& info, std::int32_t end,
                       const std::string& path) {
  if (!info.needsCheck) return;
  std::uint8_t check = info.checkByte;
  // Without seeds no pass runs: the body keeps its bytes and mode 1 just compares their sum with
  // the header's check byte.
  DescrambleDataBody(file.data(), static_cast<std::int32_t>(info.bodyStart), end, 0, nullptr, 1, &check,
                     path.c_str());
}

std::string RenameDamagedFile(const char* fileName) { return RenameFileAside(fileName, ".broken"); }

std::string RenameFileAside(const char* fileName, const char* suffix) {
  if (fileName == nullptr || fileName[0] == '\0') return {};
  const std::u16string from = Utf8ToWide(fileName);
  std::string target = std::string(fileName) + suffix;
  // The first try uses the bare suffix and each later one adds an x: a.dat.broken, a.dat.brokenx,
  // and so on.
  for (int attempt = 0; attempt <= kMaxBrokenSuffixes; ++attempt) {
    if (standin::MoveFileW(from.c_str(), Utf8ToWide(target.c_str()))) return target;
    // Only a taken name is worth another try; a file that is not there as a
    // plain file (read from an archive) or cannot be moved stays as it is.
    if (standin::GetLastError() != standin::ERROR_ALREADY_EXISTS) return {};
    target += 'x';
  }
  return {};
}

std::string DamagedDataFileMessage(const char* fileName) {
  return FormatMessageUtf8(
      LocalizeMessage(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
      fileName != nullptr ? fileName : "");
}

void FailDamagedDataFile(const char* fileName) {
  RenameDamagedFile(fileName);
  ShowErrorReport(true, DamagedDataFileMessage(fileName), "", "");
  standin::ExitProcess(1);
}

void FailIfCheckedFileDamaged(const DataFileHeaderInfo& info, const char* fileName) {
  if (info.needsCheck) FailDamagedDataFile(fileName);
}

// ---- Whole-file reading -------------------------------------------------------------------

bool ReadDataFileWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const int handle = GameLib::OpenFileReadHandle(path.c_str());
  if (handle == 0) return false;
  const std::int64_t size = GameLib::GetFileSizeByPath(path.c_str());
  // Data files are far below 2 GiB; a larger one (or an unknown size) is not
  // a data file.
  bool ok = size >= 0 && size <= 0x7FFFFFFF;
  if (ok) {
    bytes.assign(static_cast<std::size_t>(size), 0);
    std::int64_t done = 0;
    while (ok && done < size) {
      const std::int64_t read = GameLib::ReadFileHandle(bytes.data() + done, size - done, handle);
      // A file that ends before its stated size fails here; otherwise the loop would never finish.
      if (read <= 0) ok = false;
      else done += read;
    }
  }
  GameLib::CloseFileReadHandle(handle);
  // A partial read leaves no bytes behind. An empty file succeeds with an empty vector, which the
  // header parsers then refuse for its size.
  if (!ok) bytes.clear();
  return ok;
}

// ---- Loader messages ----------------------------------------------------------------------

void ShowLoaderMessageBox(const std::string& title, const std::string& text, std::uint32_t type) {
  const std::u16string wideTitle = Utf8ToWide(title.c_str());
  const std::u16string wideText = Utf8ToWide(text.c_str());
  standin::MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), type);
}

}  // namespace GameRuntime
