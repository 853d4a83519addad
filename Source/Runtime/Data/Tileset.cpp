#include "Runtime/Data/Tileset.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "standin/user32.h"

namespace GameRuntime {

std::int32_t TilesetFormatVersion = 4;

namespace {

constexpr std::uint8_t kFirstFormatByte = 0xCF;  // version 1; 0xD0-0xD2 versions 2-4
constexpr std::uint8_t kTrailer = 0xCF;
constexpr std::uint8_t kSeparator = 0xFF;

// Image file names stored per record in each version.
constexpr std::size_t StoredImages(std::int32_t version) {
  return version >= 4 ? 32 : version == 3 ? 16 : 8;
}

// The fewest bytes a stored record takes: the string counts of the name and
// the file names, two separators and the two counts.
std::size_t MinRecordBytes(std::int32_t version) { return 4 * (1 + StoredImages(version)) + 2 + 8; }

// Inserts `count` zeros at `at`; a list shorter than `at` is first padded
// with zeros up to it, so that the entries after the insert still start
// where the version-4 layout puts them.
template <typename T>
void InsertZeros(std::vector<T>& values, std::size_t at, std::size_t count) {
  if (values.size() < at) values.resize(at, T{0});
  values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), count, T{0});
}

int ReportReadError() {
  ShowLoaderMessageBox(LocalizeMessage(u"ファイル読み込みエラー"),
                       LocalizeMessage(u"タイルセットデータの読み込みに失敗しました"), standin::MB_OKCANCEL);
  return 0;
}

// Damage past the end of the data: the read-error box, then the way of a
// failed check when the file carries a check byte.
int ReportDamagedBody(const DataFileHeaderInfo& info, const std::string& path) {
  ReportReadError();
  FailIfCheckedFileDamaged(info, path.c_str());
  return 0;
}

}  // namespace

Tileset::Tileset() : tags(kImageCount), flags(kImageCount, 0) {
  for (std::size_t i = 0; i < kImageCount; ++i) tags[i] = static_cast<std::uint8_t>(i);
}

bool Tileset::Read(DataFileCursor& cursor, std::int32_t version) {
  name = cursor.ReadString();
  const std::size_t stored = StoredImages(version);
  for (std::size_t i = 0; i < kImageCount; ++i)
    imageFiles[i] = i < stored ? cursor.ReadString() : std::string();
  const std::uint8_t separator = cursor.ReadByte();
  if (cursor.Damaged()) return false;
  if (separator != kSeparator) {
    ShowLoaderMessageBox("", LocalizeMessage(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"),
                         standin::MB_OK);
  }

  const std::int32_t tagCount = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(tagCount, 1)) return false;
  tags.assign(static_cast<std::size_t>(tagCount), 0);
  cursor.ReadBytes(tags.data(), tags.size());
  cursor.SkipBytes(1);  // second separator, not tested
  const std::int32_t flagCount = cursor.ReadInt32();
  const std::size_t flagWidth = version >= 2 ? 4 : 1;
  if (cursor.Damaged() || !cursor.CountFits(flagCount, flagWidth)) return false;
  flags.assign(static_cast<std::size_t>(flagCount), 0);
  for (std::int32_t& flag : flags) flag = version >= 2 ? cursor.ReadInt32() : cursor.ReadByte();
  if (cursor.Damaged()) return false;

  if (version < 3) {
    InsertZeros(tags, 8, 8);
    InsertZeros(flags, 8, 8);
    // Flags of files before version 3 with 0x010 or 0x100 set take 0x200
    // as well.
    for (std::int32_t& flag : flags)
      if ((flag & 0x110) != 0) flag |= 0x200;
  }
  if (version < 4) {
    InsertZeros(tags, 16, 16);
    InsertZeros(flags, 16, 16);
  }
  // Readers may index any of the image slots' entries; a record storing
  // fewer is filled up with zeros, as the upgrade fills older records.
  if (tags.size() < kImageCount) tags.resize(kImageCount, 0);
  if (flags.size() < kImageCount) flags.resize(kImageCount, 0);
  return true;
}

TilesetList::TilesetList() : tilesets(1) {}

int TilesetList::Load() {
  const std::string path = FullDataFolderPath() + "BasicData/TileSetData.dat";
  std::vector<std::uint8_t> file;
  if (!ReadDataFileWhole(path, file)) return 0;
  return LoadFromBytes(file, path);
}

int TilesetList::LoadFromBytes(std::vector<std::uint8_t>& file, const std::string& path) {
  DataFileHeaderInfo info;
  if (!ParseDataFileHeader(file.data(), file.size(), DataFileKind::Other, &info)) return ReportReadError();
  DataFileCursor cursor;
  OpenDataFileBody(file, info, path, cursor);
  const std::uint8_t format = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamagedBody(info, path);
  if (format < kFirstFormatByte || format > kFirstFormatByte + 3) return 0;
  const std::int32_t version = format - kFirstFormatByte + 1;
  TilesetFormatVersion = version;

  const std::int32_t count = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(count, MinRecordBytes(version))) return ReportDamagedBody(info, path);
  // Records are read into the list's own entries as they come, so a stored
  // count makes no entries that no stored record backs; the list takes
  // exactly `count` entries once all were read.
  for (std::int32_t i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(i) >= tilesets.size()) tilesets.emplace_back();
    if (!tilesets[static_cast<std::size_t>(i)].Read(cursor, version)) return ReportDamagedBody(info, path);
  }
  tilesets.resize(static_cast<std::size_t>(count));

  const std::uint8_t trailer = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamagedBody(info, path);
  if (trailer != kTrailer) return ReportReadError();
  // Bytes after the trailer are neither read nor checked.
  CheckDataFileBody(file, info, cursor.Position(), path);
  return 1;
}

void Tileset_ResetForTests() { TilesetFormatVersion = 4; }

}  // namespace GameRuntime
