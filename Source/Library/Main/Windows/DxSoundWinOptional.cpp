// The outputs that only a setting chooses: an ASIO driver and MME waveOut,
// both fed by the software mixer, and DirectMusic, which makes the
// DirectSound device for the buffers and plays MIDI segments. Also the
// platform side of the Music handles: MCI playback that the main window's
// notices keep looping, and the DirectMusic segment calls.
//
// Each start logs why it fails, undoes what it made and clears its own
// setting, so that the output choice goes on with the next output.
#include <algorithm>
#include <cstring>

#include "DxLog.h"
#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxWinAPI.h"
#include "DxWindow.h"

namespace GameLib {

// Indexed by the driver's sample type number: 0-4 and 8-11 big-endian,
// 16-20 and 24-27 their little-endian twins, 32-33 one-bit streams.
const SoundAsioSampleType kSoundAsioSampleTypes[kSoundAsioSampleTypeCount] = {
    {u"ASIOSTInt16MSB", 16, 16, 0, 1},   {u"ASIOSTInt24MSB", 24, 24, 0, 1},
    {u"ASIOSTInt32MSB", 32, 32, 0, 1},   {u"ASIOSTFloat32MSB", 32, 32, 1, 1},
    {u"ASIOSTFloat64MSB", 64, 64, 1, 1}, {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},               {nullptr, 0, 0, 0, 0},
    {u"ASIOSTInt32MSB16", 32, 16, 0, 1}, {u"ASIOSTInt32MSB18", 32, 18, 0, 1},
    {u"ASIOSTInt32MSB20", 32, 20, 0, 1}, {u"ASIOSTInt32MSB24", 32, 24, 0, 1},
    {nullptr, 0, 0, 0, 0},               {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},               {nullptr, 0, 0, 0, 0},
    {u"ASIOSTInt16LSB", 16, 16, 0, 0},   {u"ASIOSTInt24LSB", 24, 24, 0, 0},
    {u"ASIOSTInt32LSB", 32, 32, 0, 0},   {u"ASIOSTFloat32LSB", 32, 32, 1, 0},
    {u"ASIOSTFloat64LSB", 64, 64, 1, 0}, {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},               {nullptr, 0, 0, 0, 0},
    {u"ASIOSTInt32LSB16", 32, 16, 0, 0}, {u"ASIOSTInt32LSB18", 32, 18, 0, 0},
    {u"ASIOSTInt32LSB20", 32, 20, 0, 0}, {u"ASIOSTInt32LSB24", 32, 24, 0, 0},
    {nullptr, 0, 0, 0, 0},               {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},               {nullptr, 0, 0, 0, 0},
    {u"ASIOSTDSDInt8LSB1", 8, 1, 0, 0},  {u"ASIOSTDSDInt8MSB1", 8, 1, 0, 1},
};

namespace {

// Gives short access to the one shared SoundOutputData object. It returns a reference, so every
// write below changes the state that the mixer and the driver callbacks also see.
SoundOutputState& O() { return SoundOutputData; }

// Checks the range first and then the name, because the table has gaps inside its range. Type 18
// yields the ASIOSTInt32LSB entry, while type 5 is in range but has no name and yields null, just
// like -1 or 34. Callers take null as a format that cannot be mixed.
const SoundAsioSampleType* AsioType(std::int32_t type) {
  if (type < 0 || type >= kSoundAsioSampleTypeCount || kSoundAsioSampleTypes[type].Name == nullptr) return nullptr;
  return &kSoundAsioSampleTypes[type];
}

// ---- ASIO ----------------------------------------------------------------------------------------

bool AsioApiPresent() {
  // EnumerateAsioDrivers calls these pointers without testing them, so it may run only after this
  // check has passed. CoCreateInstanceFunc is not in the list because CreateInProcess tests it
  // itself.
  const WinAPIFunctionTable& w = WinAPIData;
  return w.CharLowerBuffWFunc != nullptr && w.RegOpenKeyWFunc != nullptr && w.RegEnumKeyWFunc != nullptr &&
         w.RegOpenKeyExWFunc != nullptr && w.RegQueryValueExWFunc != nullptr && w.FindFirstFileWFunc != nullptr &&
         w.FindCloseFunc != nullptr && w.CLSIDFromStringFunc != nullptr;
}

// A string value of the key, terminated, in `out` of `units` units; false
// when it cannot be read.
bool ReadStringValue(standin::HKEY key, const char16_t* name, char16_t* out, standin::DWORD units) {
  standin::DWORD type = 0;
  // One unit is held back for the terminator, since a registry string need not be stored with one.
  // A buffer of 128 units therefore offers 254 bytes, and a longer value makes the query fail
  // instead of being cut.
  standin::DWORD bytes = (units - 1) * sizeof(char16_t);
  if (WinAPIData.RegQueryValueExWFunc(key, name, nullptr, &type, reinterpret_cast<standin::LPBYTE>(out), &bytes) !=
      standin::ERROR_SUCCESS)
    return false;
  // The byte count now holds the size of the stored value. A class identifier of 38 characters
  // gives 76 bytes and a terminator at index 38; stored with its own terminator it gives 78 bytes
  // and index 39. The minimum keeps the write inside the buffer.
  out[std::min<standin::DWORD>(bytes / sizeof(char16_t), units - 1)] = 0;
  return true;
}

// Looks the path up through a file search and reads the attributes of the match, so a directory of
// that name does not count as a file. The search handle is needed only for the lookup and is
// closed before the attributes are tested.
bool IsExistingFile(const char16_t* path) {
  standin::WIN32_FIND_DATAW found{};
  const standin::HANDLE find = WinAPIData.FindFirstFileWFunc(path, &found);
  if (find == standin::INVALID_HANDLE_VALUE || find == nullptr) return false;
  WinAPIData.FindCloseFunc(find);
  return (found.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Lists the drivers that the registry names and whose server file exists.
void EnumerateAsioDrivers() {
  IncreaseLogIndent();
  AddLogTextUTF16(u"ASIOドライバの列挙を開始します");
  // A repeated start rebuilds the list from slot 0 instead of adding to the old one.
  O().AsioDriverCount = 0;
  standin::HKEY root = nullptr;
  if (WinAPIData.RegOpenKeyWFunc(standin::HKEY_LOCAL_MACHINE, u"software\\asio", &root) == standin::ERROR_SUCCESS) {
    AddLogTextUTF16(u"ASIOドライバのレジストリ階層を取得しました");
    char16_t keyName[256];
    // The count is tested before the next key is read, so a full list ends the loop. The index
    // counts registry keys and AsioDriverCount counts accepted drivers, so the two can differ: if
    // key 0 is rejected and key 1 is good, the log speaks of No.1 but the driver sits in slot 0.
    // AsioDriverIndex refers to slots.
    for (standin::DWORD index = 0; O().AsioDriverCount < kSoundAsioDriverMax &&
                                   WinAPIData.RegEnumKeyWFunc(root, index, keyName, 256) == standin::ERROR_SUCCESS;
         ++index) {
      const int no = static_cast<int>(index);
      AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバキー名は %s です", no, keyName);
      standin::HKEY driverKey = nullptr;
      // From here on a failed step drops only this one key, and the loop goes on with the next.
      if (WinAPIData.RegOpenKeyExWFunc(root, keyName, 0, standin::KEY_READ, &driverKey) != standin::ERROR_SUCCESS)
        continue;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", no);
      char16_t classText[128];
      if (!ReadStringValue(driverKey, u"clsid", classText, 128)) continue;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のCLSIDは %s です", no, classText);

      // The class key is found by comparing names without regard to case.
      standin::HKEY classes = nullptr;
      if (WinAPIData.RegOpenKeyWFunc(standin::HKEY_CLASSES_ROOT, u"clsid", &classes) != standin::ERROR_SUCCESS)
        continue;
      char16_t wanted[128];
      // The comparison works on a lowered copy; classText keeps its stored spelling for the log
      // and for CLSIDFromStringFunc. Both arrays have 128 units, so the whole array can be copied.
      std::memcpy(wanted, classText, sizeof wanted);
      WinAPIData.CharLowerBuffWFunc(wanted, static_cast<standin::DWORD>(std::char_traits<char16_t>::length(wanted)));
      char16_t candidate[128];
      bool found = false;
      for (standin::DWORD c = 0; WinAPIData.RegEnumKeyWFunc(classes, c, candidate, 128) == standin::ERROR_SUCCESS;
           ++c) {
        WinAPIData.CharLowerBuffWFunc(candidate,
                                      static_cast<standin::DWORD>(std::char_traits<char16_t>::length(candidate)));
        // The length plus one takes the terminator into the comparison, so a candidate that merely
        // begins with the wanted text does not match.
        if (std::char_traits<char16_t>::compare(candidate, wanted, std::char_traits<char16_t>::length(wanted) + 1) ==
            0) {
          found = true;
          break;
        }
      }
      if (!found) continue;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のCLSIDの情報を発見しました", no);
      standin::HKEY classKey = nullptr;
      standin::HKEY serverKey = nullptr;
      // The candidate has been lowered in place, but it still opens the key because registry key
      // names ignore case.
      if (WinAPIData.RegOpenKeyExWFunc(classes, candidate, 0, standin::KEY_READ, &classKey) != standin::ERROR_SUCCESS)
        continue;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", no);
      if (WinAPIData.RegOpenKeyExWFunc(classKey, u"InprocServer32", 0, standin::KEY_READ, &serverKey) !=
          standin::ERROR_SUCCESS)
        continue;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", no);
      char16_t path[260];
      // A null value name reads the default value of the key, which under InprocServer32 holds the
      // path of the server DLL.
      if (!ReadStringValue(serverKey, nullptr, path, 260)) continue;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバのパスは %s です", no, path);
      if (!IsExistingFile(path)) {
        AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", no);
        continue;
      }
      AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバDllの存在が確認できました", no);
      // The slot is filled before it is counted. If the identifier cannot be converted,
      // AsioDriverCount stays as it is and the next accepted key overwrites the slot.
      SoundAsioDriver& driver = O().AsioDrivers[O().AsioDriverCount];
      if (WinAPIData.CLSIDFromStringFunc(classText, &driver.ClassId) != standin::S_OK) continue;
      // A driver without a readable description is listed under its key name, cut to 255 units so
      // that the terminator still fits in 256.
      if (!ReadStringValue(driverKey, u"description", driver.Description, 256)) {
        const std::size_t length = std::min<std::size_t>(std::char_traits<char16_t>::length(keyName), 255);
        std::memcpy(driver.Description, keyName, length * sizeof(char16_t));
        driver.Description[length] = 0;
      }
      ++O().AsioDriverCount;
      AddLogFormatUTF16(u"ASIOドライバNo.%d のドライバをリストに追加しました", no);
    }
  }
  AddLogTextUTF16(u"ASIOドライバの列挙が完了しました");
  DecreaseLogIndent();
}

// The driver calls back through plain function pointers; these small functions have the signatures
// it expects and pass the call on to the shared handlers further down.
void AsioBufferSwitch(standin::LONG half, standin::ASIOBool direct) { AsioOnBufferSwitch(half, direct); }
void AsioRateChange(standin::ASIOSampleRate rate) { AsioOnSampleRateChange(rate); }
// Answers 0, meaning not supported, to whatever the driver asks. This agrees with the null time
// info callback that SoundOutput_StartAsio stores as the fourth entry.
standin::LONG AsioMessage(standin::LONG, standin::LONG, void*, double*) { return 0; }

// Returns -1 so that a failing step can log, undo and leave in one statement. It releases the
// driver but does not dispose of its buffers: a caller that has already created them must call
// disposeBuffers first, while the driver pointer is still valid.
int FailAsio(const char16_t* message) {
  if (message != nullptr) AddLogTextUTF16(message);
  if (O().AsioDriver != nullptr) {
    O().AsioDriver->Release();
    O().AsioDriver = nullptr;
  }
  O().UseAsio = 0;
  O().SelfMixing = 0;
  return -1;
}

// ---- waveOut ---------------------------------------------------------------------------------------

void MixWaveBlock(standin::WAVEHDR* header) {
  // The samples are interleaved 16-bit stereo, so the right channel starts two bytes after the
  // left and both advance by four bytes per frame. Frame 3 has its left sample at byte 12 and its
  // right one at byte 14.
  auto* data = reinterpret_cast<std::uint8_t*>(header->lpData);
  MixPlayingBuffers(data, data + 2, 4, O().WaveOutBlockFrames);
}

// Undoes a waveOut start at whatever stage it has reached. preparedHeaders counts from the front
// of the array and must cover just the headers that were prepared: 0 before any, 1 when the second
// one failed, 2 once both are ready.
void ReleaseWaveOut(int preparedHeaders) {
  const WinAPIFunctionTable& w = WinAPIData;
  if (O().WaveOut != nullptr) {
    // The reset makes the device give back the blocks it still holds. A header that is still
    // queued cannot be unprepared, so this has to come before the loop.
    if (w.waveOutResetFunc != nullptr) w.waveOutResetFunc(O().WaveOut);
    for (int i = 0; i < preparedHeaders && O().WaveOutHeaders != nullptr; ++i)
      w.waveOutUnprepareHeaderFunc(O().WaveOut, &O().WaveOutHeaders[i], sizeof(standin::WAVEHDR));
    if (w.waveOutCloseFunc != nullptr) w.waveOutCloseFunc(O().WaveOut);
    O().WaveOut = nullptr;
  }
  // The headers and samples are freed last, because until the close the device may still refer to
  // them.
  DXFREE(O().WaveOutHeaders);
  O().WaveOutHeaders = nullptr;
}

// The waveOut counterpart of FailAsio. The header count is passed through to ReleaseWaveOut, so
// each failing step has to state how many headers it leaves prepared.
int FailWaveOut(const char16_t* message, int preparedHeaders) {
  if (message != nullptr) AddLogTextUTF16(message);
  ReleaseWaveOut(preparedHeaders);
  O().UseWaveOut = 0;
  O().SelfMixing = 0;
  return -1;
}

// ---- DirectMusic ------------------------------------------------------------------------------------

void ReleaseDirectMusicObjects() {
  // Each pointer is cleared after its release, which makes a second call harmless and lets the
  // Music functions see from null that DirectMusic is gone.
  if (O().DirectMusicPerformance != nullptr) {
    O().DirectMusicPerformance->Release();
    O().DirectMusicPerformance = nullptr;
  }
  if (O().DirectMusicLoader != nullptr) {
    O().DirectMusicLoader->Release();
    O().DirectMusicLoader = nullptr;
  }
}

// Clears the result first, so a caller may reuse one variable for several objects without seeing
// an earlier pointer after a failure. A missing CoCreateInstance is reported as an unregistered
// class, which leaves callers with a single error path.
standin::HRESULT CreateInProcess(const standin::CLSID& classId, const standin::IID& iid, void** object) {
  *object = nullptr;
  if (WinAPIData.CoCreateInstanceFunc == nullptr) return standin::REGDB_E_CLASSNOTREG;
  return WinAPIData.CoCreateInstanceFunc(classId, nullptr, standin::CLSCTX_INPROC_SERVER, iid, object);
}

}  // namespace

// ---- ASIO ----------------------------------------------------------------------------------------------

int SoundOutput_StartAsio() {
  // The function table has to be filled before AsioApiPresent looks at it.
  WinAPI_EnsureLoaded();
  AddLogTextUTF16(u"ASIO の初期化を行います\n");
  O().SelfMixing = 1;
  if (!AsioApiPresent()) return FailAsio(u"ASIO の使用に必要な API が使用できませんでした\n");
  EnumerateAsioDrivers();
  if (O().AsioDriverCount == 0) return FailAsio(u"ASIOドライバがみつかりませんでした\n");
  // The list is known to hold at least one driver here, which the clamp needs for a valid range.
  // With three drivers, a setting of 7 becomes 2 and a negative one becomes 0.
  O().AsioDriverIndex = std::clamp(O().AsioDriverIndex, 0, O().AsioDriverCount - 1);

  AddLogTextUTF16(u"ASIOドライバをロードします");
  const standin::CLSID& id = O().AsioDrivers[O().AsioDriverIndex].ClassId;
  void* object = nullptr;
  // A driver names its own class identifier as its interface too.
  if (CreateInProcess(id, id, &object) != standin::S_OK || object == nullptr)
    return FailAsio(u"ASIOドライバのロードに失敗しました\n");
  standin::IASIO* driver = static_cast<standin::IASIO*>(object);
  // Stored before init is called, so that from this point FailAsio finds the driver and releases
  // it.
  O().AsioDriver = driver;
  AddLogTextUTF16(u"ASIOを初期化します");
  // init returns a truth value, so 0 means failure here, whereas the other driver calls are
  // compared with ASE_OK.
  if (driver->init(GetMainWindowHandle()) == 0) return FailAsio(u"ASIOの初期化に失敗しました\n");

  AddLogTextUTF16(u"ASIOのバッファサイズを取得します");
  SoundAsioBufferSizes& size = O().AsioSizes;
  if (driver->getBufferSize(&size.Minimum, &size.Maximum, &size.Preferred, &size.Granularity) != standin::ASE_OK)
    return FailAsio(u"ASIOの作成可能なバッファサイズの取得に失敗しました\n");
  // This size goes to createBuffers, to the work buffer and to every mix in AsioOnBufferSwitch,
  // and the three have to agree. The variable is a reference, so the value lands in the shared
  // state.
  size.Used = size.Preferred;
  AddLogFormatUTF16(u"\t最小バッファサイズ   : %d", static_cast<int>(size.Minimum));
  AddLogFormatUTF16(u"\t最大バッファサイズ   : %d", static_cast<int>(size.Maximum));
  AddLogFormatUTF16(u"\t優先バッファサイズ   : %d", static_cast<int>(size.Preferred));
  AddLogFormatUTF16(u"\tバッファサイズの粒度 : %d", static_cast<int>(size.Granularity));
  AddLogFormatUTF16(u"\t使用するバッファサイズ : %d", static_cast<int>(size.Used));

  AddLogTextUTF16(u"ASIOのチャンネル情報を取得します");
  standin::ASIOChannelInfo channel{};
  channel.channel = 0;
  channel.isInput = 0;
  const SoundAsioSampleType* type = nullptr;
  // Only output channel 0 is asked, and its sample type is used for both channels. The type is
  // looked up only after the query has succeeded, and a type without a table entry ends the start.
  if (driver->getChannelInfo(&channel) != standin::ASE_OK || (type = AsioType(channel.type)) == nullptr)
    return FailAsio(u"ASIOのチャンネル情報の取得に失敗しました\n");
  O().AsioSampleType = channel.type;
  AddLogFormatUTF16(u"\tフォーマットタイプ : %s", type->Name);

  const int wantedRate =
      SoundSystemData.OutputSampleRate > 0 ? SoundSystemData.OutputSampleRate : kDefaultSoundSampleRate;
  AddLogFormatUTF16(u"ASIOのサンプルレートを %dHz に設定します", wantedRate);
  // A refused rate is only logged. The rate read back from the driver below decides the format, so
  // the output then runs at whatever rate the driver reports.
  AddLogTextUTF16(driver->setSampleRate(wantedRate) == standin::ASE_OK ? u"ASIOのサンプルレートの設定に成功しました"
                                                                       : u"ASIOのサンプルレートの設定に失敗しました");
  AddLogTextUTF16(u"ASIOのサンプルレートを取得します");
  standin::ASIOSampleRate rate = 0;
  if (driver->getSampleRate(&rate) != standin::ASE_OK) return FailAsio(u"ASIOのサンプルレートの取得に失敗しました\n");
  AddLogFormatUTF16(u"\tサンプルレート : %.3f", rate);

  standin::WAVEFORMATEXTENSIBLE& format = O().SelfMixOutputFormat;
  format = standin::WAVEFORMATEXTENSIBLE{};
  format.Format.wFormatTag = standin::WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = static_cast<standin::DWORD>(rate);
  // Container and valid bits can differ: ASIOSTInt32LSB24 has 24 valid bits in 32. Sizes follow
  // the container, so the block align is 32 / 8 * 2 = 8 bytes, and at 48000 Hz that makes 384000
  // bytes per second.
  format.Format.wBitsPerSample = static_cast<standin::WORD>(type->ContainerBits);
  format.Format.nBlockAlign = static_cast<standin::WORD>(type->ContainerBits / 8 * 2);
  format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
  // The extensible part adds 22 bytes behind the plain WAVEFORMATEX.
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = static_cast<standin::WORD>(type->ValidBits);
  format.dwChannelMask = standin::SPEAKER_FRONT_LEFT | standin::SPEAKER_FRONT_RIGHT;
  format.SubFormat = type->IsFloat != 0 ? standin::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : standin::KSDATAFORMAT_SUBTYPE_PCM;
  // The same format in the form of MixFormat. The rate is thus held in two places, and
  // AsioOnSampleRateChange has to update both.
  O().MixFormat = SelfMixFormat{2, type->ContainerBits, type->ValidBits, type->IsFloat,
                                static_cast<std::int32_t>(rate), 22};

  AddLogTextUTF16(u"ASIOのバッファを作成します");
  // Asks for output channels 0 and 1. The two null pointers of each entry are filled by
  // createBuffers with the addresses of the two buffer halves.
  for (int c = 0; c < 2; ++c) O().AsioBuffers[c] = standin::ASIOBufferInfo{0, c, {nullptr, nullptr}};
  // Kept in the shared state and not on the stack, because the driver goes on using the callbacks
  // after this function has returned.
  O().AsioCallbacks = standin::ASIOCallbacks{&AsioBufferSwitch, &AsioRateChange, &AsioMessage, nullptr};
  if (driver->createBuffers(O().AsioBuffers, 2, size.Used, &O().AsioCallbacks) != standin::ASE_OK)
    return FailAsio(u"ASIOのバッファー作成に失敗しました\n");
  // The work buffer must exist before start, since the driver may ask for the first half as soon
  // as it runs.
  if (SetupSelfMixWorkBuffer(type->IsFloat, size.Used) != 0) {
    driver->disposeBuffers();
    return FailAsio(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  // There is no real device object for this output. The value 1 only makes the pointer non-null
  // and must not be dereferenced; a failed start sets it back to null.
  O().DeviceObject = reinterpret_cast<void*>(std::uintptr_t{1});
  AddLogTextUTF16(u"ASIOのサウンドの再生を開始します");
  if (driver->start() != standin::ASE_OK) {
    driver->disposeBuffers();
    O().DeviceObject = nullptr;
    return FailAsio(u"ASIOのサウンドの再生の開始に失敗しました\n");
  }
  AddLogTextUTF16(u"ASIO の初期化に成功しました\n");
  return 0;
}

// Stops the callbacks before the buffers they write to are disposed of, and releases the driver
// last. Without a driver it does nothing, so it can be called twice.
void SoundOutput_StopAsio() {
  if (O().AsioDriver == nullptr) return;
  O().AsioDriver->stop();
  O().AsioDriver->disposeBuffers();
  O().AsioDriver->Release();
  O().AsioDriver = nullptr;
}

// Runs for each half of the double buffer that the driver wants filled. Unlike waveOut, each
// channel has a buffer of its own, so the step between samples is one container: 4 bytes for a
// 32-bit type, 3 for a 24-bit one. An unknown type, a half other than 0 or 1, or a missing driver
// leaves the buffers untouched.
void AsioOnBufferSwitch(standin::LONG halfIndex, standin::ASIOBool) {
  const SoundAsioSampleType* type = AsioType(O().AsioSampleType);
  if (type == nullptr || halfIndex < 0 || halfIndex > 1 || O().AsioDriver == nullptr) return;
  MixPlayingBuffers(O().AsioBuffers[0].buffers[halfIndex], O().AsioBuffers[1].buffers[halfIndex],
                    type->ContainerBits / 8, O().AsioSizes.Used);
  // Tells the driver that the half is complete, so that one which supports this can send it out
  // earlier.
  O().AsioDriver->outputReady();
}

// Only the rate and the byte rate change, since the sample layout stays the same. With a block
// align of 8, a change to 96000 Hz gives 768000 bytes per second. The conversion drops any
// fraction of a hertz.
void AsioOnSampleRateChange(standin::ASIOSampleRate rate) {
  const auto hz = static_cast<standin::DWORD>(rate);
  standin::WAVEFORMATEX& f = O().SelfMixOutputFormat.Format;
  f.nSamplesPerSec = hz;
  f.nAvgBytesPerSec = hz * f.nBlockAlign;
  O().MixFormat.SampleRate = static_cast<std::int32_t>(hz);
}

// ---- waveOut ---------------------------------------------------------------------------------------------

int SoundOutput_StartWaveOut() {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& w = WinAPIData;
  AddLogTextUTF16(u"MME waveOut の初期化を行います\n");
  O().SelfMixing = 1;
  // An earlier stop leaves this at 1, and WaveOutBlockDone would then ignore finished blocks, so
  // it is cleared before the device opens.
  O().WaveOutStop = 0;
  standin::WAVEFORMATEX format{};
  format.wFormatTag = standin::WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.wBitsPerSample = 16;
  format.nSamplesPerSec =
      static_cast<standin::DWORD>(O().WaveOutSampleRate > 0 ? O().WaveOutSampleRate : kDefaultSoundSampleRate);
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
  // Without a setting, a block lasts about a thirtieth of a second: at 44100 Hz that is 1470
  // frames, logged below as 33.333 ms. Smaller blocks shorten the delay but leave the callback
  // less time to mix.
  O().WaveOutBlockFrames =
      O().WaveOutBlockSetting > 0 ? O().WaveOutBlockSetting : static_cast<std::int32_t>(format.nSamplesPerSec / 30);
  const int rate = static_cast<int>(format.nSamplesPerSec);
  O().MixFormat = SelfMixFormat{2, 16, 16, 0, rate, 22};
  AddLogFormatUTF16(u"チャンネル数       : %d", 2);
  AddLogFormatUTF16(u"量子化ビット数     : %d bit", 16);
  AddLogFormatUTF16(u"実質量子化ビット数 : %d bit", 16);
  AddLogFormatUTF16(u"サンプリング周波数 : %d Hz", rate);
  AddLogTextUTF16(u"データ形式         : 整数型");
  AddLogFormatUTF16(u"遅延時間           : %.3f ms", static_cast<double>(O().WaveOutBlockFrames) / rate * 1000.0);

  // Comes before the device is opened because the first two blocks are mixed in this function. No
  // header exists yet, hence the count of 0.
  if (SetupSelfMixWorkBuffer(0, O().WaveOutBlockFrames) != 0)
    return FailWaveOut(u"自前ミキシング作業用バッファの確保に失敗しました\n", 0);
  if (w.waveOutOpenFunc == nullptr ||
      w.waveOutOpenFunc(&O().WaveOut, standin::WAVE_MAPPER, &format,
                        reinterpret_cast<standin::DWORD_PTR>(&WaveOutBlockDone), 0,
                        standin::CALLBACK_FUNCTION) != standin::MMSYSERR_NOERROR) {
    // Makes sure that ReleaseWaveOut does not reset or close a device that was never opened.
    O().WaveOut = nullptr;
    return FailWaveOut(u"waveOutOpen が失敗しました\n", 0);
  }
  // Two headers in front of their two sample blocks, in one allocation.
  const std::uint32_t blockBytes = static_cast<std::uint32_t>(O().WaveOutBlockFrames) * 4;
  O().WaveOutHeaders = static_cast<standin::WAVEHDR*>(DXCALLOC(2 * (sizeof(standin::WAVEHDR) + blockBytes)));
  if (O().WaveOutHeaders == nullptr) return FailWaveOut(u"waveOutWrite 用のバッファの確保に失敗しました\n", 0);
  auto* blocks = reinterpret_cast<char*>(O().WaveOutHeaders + 2);
  for (int i = 0; i < 2; ++i) {
    standin::WAVEHDR& header = O().WaveOutHeaders[i];
    // The first block follows directly behind the two headers and the second starts blockBytes
    // later. Freeing WaveOutHeaders therefore frees the samples as well.
    header.lpData = blocks + i * blockBytes;
    header.dwBufferLength = blockBytes;
    header.dwLoops = 1;
    // When header i fails, only the i headers before it are prepared, so i is the right count for
    // the cleanup.
    if (w.waveOutPrepareHeaderFunc(O().WaveOut, &header, sizeof header) != standin::MMSYSERR_NOERROR)
      return FailWaveOut(u"waveOutPrepareHeader が失敗しました\n", i);
  }
  // Two blocks are queued so that one plays while the callback refills the other. Both headers are
  // prepared by now, so a failed write passes 2 even when it is the first.
  for (int i = 0; i < 2; ++i) {
    MixWaveBlock(&O().WaveOutHeaders[i]);
    if (w.waveOutWriteFunc(O().WaveOut, &O().WaveOutHeaders[i], sizeof(standin::WAVEHDR)) !=
        standin::MMSYSERR_NOERROR)
      return FailWaveOut(u"waveOutWrite が失敗しました\n", 2);
  }
  AddLogTextUTF16(u"MME waveOut の初期化は正常に終了しました\n");
  O().DeviceObject = reinterpret_cast<void*>(std::uintptr_t{1});
  return 0;
}

void SoundOutput_StopWaveOut() {
  if (O().WaveOut == nullptr && O().WaveOutHeaders == nullptr) return;
  // Must be set before the release: the reset hands back the queued blocks through
  // WaveOutBlockDone, which would otherwise mix them again and requeue them while the device is
  // being closed.
  O().WaveOutStop = 1;
  ReleaseWaveOut(2);
}

// Keeps the sound going: each finished block is refilled and written back to the end of the queue,
// with its header still prepared from the start. The device also reports opening and closing here,
// and those messages are ignored.
void CALLBACK WaveOutBlockDone(standin::HWAVEOUT device, standin::UINT message, standin::DWORD_PTR,
                               standin::DWORD_PTR header, standin::DWORD_PTR) {
  constexpr standin::UINT kWomDone = 0x3BD;
  if (O().WaveOutStop != 0 || message != kWomDone || header == 0) return;
  auto* finished = reinterpret_cast<standin::WAVEHDR*>(header);
  MixWaveBlock(finished);
  if (WinAPIData.waveOutWriteFunc != nullptr)
    WinAPIData.waveOutWriteFunc(device, finished, sizeof(standin::WAVEHDR));
}

// ---- DirectMusic ------------------------------------------------------------------------------------------

int SoundOutput_StartDirectMusic() {
  // The result has three meanings: 0 is success, 1 means that DirectMusic is not available and
  // DirectMusicMode was set to 0, and -1 is a failure after both main objects were made. A caller
  // has to keep 1 and -1 apart.
  WinAPI_EnsureLoaded();
  AddLogTextUTF16(u"DirectSound8 の初期化を行います\n");
  O().UseXAudio2 = 0;
  void* object = nullptr;
  if (CreateInProcess(standin::CLSID_DirectMusicLoader, standin::IID_IDirectMusicLoader8, &object) !=
          standin::S_OK ||
      object == nullptr) {
    AddLogTextUTF16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    AddLogTextUTF16(u"前バージョンでの初期化処理に移ります\n");
    // With mode 0 the Music functions below use the MCI state instead of segments.
    O().DirectMusicMode = 0;
    return 1;
  }
  O().DirectMusicLoader = static_cast<standin::IDirectMusicLoader8*>(object);
  if (CreateInProcess(standin::CLSID_DirectMusicPerformance, standin::IID_IDirectMusicPerformance8, &object) !=
          standin::S_OK ||
      object == nullptr) {
    AddLogTextUTF16(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
    // The loader already exists at this point and has to go before the function gives up on
    // DirectMusic.
    ReleaseDirectMusicObjects();
    O().DirectMusicMode = 0;
    return 1;
  }
  O().DirectMusicPerformance = static_cast<standin::IDirectMusicPerformance8*>(object);

  // The port list goes to the log only.
  if (CreateInProcess(standin::CLSID_DirectMusic, standin::IID_IUnknown, &object) != standin::S_OK ||
      object == nullptr) {
    AddLogTextUTF16(u"DirectMusic オブジェクトの取得に失敗しました\n");
    return -1;
  }
  auto* unknown = static_cast<standin::IUnknown*>(object);
  object = nullptr;
  const standin::HRESULT asked = unknown->QueryInterface(standin::IID_IDirectMusic8, &object);
  // A successful query holds a reference of its own, so the first pointer can be released before
  // the result is tested, whichever way it went.
  unknown->Release();
  if (asked != standin::S_OK || object == nullptr) {
    AddLogTextUTF16(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
    return -1;
  }
  auto* music = static_cast<standin::IDirectMusic8*>(object);
  standin::DMUS_PORTCAPS caps{};
  caps.dwSize = sizeof caps;
  // The ports are numbered without gaps, and the first result other than S_OK ends the list. The
  // size field is set again before each further call because the call fills the structure.
  for (standin::DWORD i = 0; music->EnumPort(i, &caps) == standin::S_OK; ++i) {
    AddLogFormatUTF16(u"%s  Device%d:%s ", caps.dwClass == standin::DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port",
                      static_cast<int>(i), caps.wszDescription);
    caps.dwSize = sizeof caps;
  }
  music->Release();

  standin::DMUS_AUDIOPARAMS params{};
  params.dwSize = sizeof params;
  params.fInitNow = standin::TRUE;
  // Only the fields flagged here are taken from the structure, so setting another field also needs
  // its flag.
  params.dwValidData = standin::DMUS_AUDIOPARAMS_FEATURES | standin::DMUS_AUDIOPARAMS_SAMPLERATE;
  params.dwFeatures = standin::DMUS_AUDIOF_ALL;
  params.dwSampleRate = static_cast<standin::DWORD>(kDefaultSoundSampleRate);
  standin::IDirectSound* sound = nullptr;
  // Mode 1 gets the shared path with reverb, and any other mode gets the plain dynamic stereo
  // path.
  const standin::DWORD path = O().DirectMusicMode == 1 ? standin::DMUS_APATH_SHARED_STEREOPLUSREVERB
                                                       : standin::DMUS_APATH_DYNAMIC_STEREO;
  // Because sound is passed in as null, InitAudio creates the DirectSound device itself and hands
  // it back. The 64 is the number of performance channels.
  if (O().DirectMusicPerformance->InitAudio(nullptr, &sound, nullptr, path, 64, standin::DMUS_AUDIOF_ALL, &params) !=
          standin::S_OK ||
      sound == nullptr) {
    AddLogTextUTF16(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    return -1;
  }
  O().DirectSound = sound;
  // Here the device object is a real pointer, unlike the marker value of the other two outputs.
  // DirectSound mixes its own buffers, so the software mixer is switched off.
  O().DeviceObject = sound;
  O().SelfMixing = 0;
  return 0;
}

// A null segment stops everything that is playing. CloseDown has to come before the performance is
// released, so the order of these calls matters.
void SoundOutput_StopDirectMusic() {
  if (O().DirectMusicPerformance != nullptr) {
    O().DirectMusicPerformance->StopEx(nullptr, 0, 0);
    O().DirectMusicPerformance->CloseDown();
  }
  ReleaseDirectMusicObjects();
}

// ---- Platform side of the Music handles ------------------------------------------------------------------

void Music_OnMciNotify() {
  const WinAPIFunctionTable& w = WinAPIData;
  if (w.mciSendCommandWFunc == nullptr) return;
  // A loop value of 1 starts the piece again; otherwise a playing device is closed, and an idle
  // one is left alone. Music_StopPlatform also comes through here, and it gets the device closed
  // only when MciMusicLoop is no longer 1.
  if (O().MciMusicLoop == 1) {
    standin::MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<standin::DWORD_PTR>(GetMainWindowHandle());
    play.dwFrom = 0;
    // MCI_FROM with position 0 rewinds, since a plain play command would go on from the end.
    // MCI_NOTIFY asks for another notice to the main window when the piece ends, and that notice
    // brings control back here for the next round.
    w.mciSendCommandWFunc(O().MciDevice, standin::MCI_PLAY, standin::MCI_NOTIFY | standin::MCI_FROM,
                          reinterpret_cast<standin::DWORD_PTR>(&play));
    O().MciPlaying = 1;
  } else if (O().MciPlaying == 1) {
    w.mciSendCommandWFunc(O().MciDevice, standin::MCI_CLOSE, 0, 0);
    O().MciPlaying = 0;
  }
}

// In mode 0 the handle is not looked at, because the MCI state is shared by all of them. In modes
// 1 and 2 the answer is the flag that Music_StepPlatform last stored, so it is only as fresh as
// the last step. An unknown mode gives -1.
int Music_IsPlayingPlatform(MusicHandleData* music) {
  switch (O().DirectMusicMode) {
    case 0:
      return O().MciPlaying;
    case 1:
    case 2:
      return music->Playing;
    default:
      return -1;
  }
}

// Polls the segment and brings the handle's flags up to date. If successive calls find it silent,
// playing, playing and silent, PlayState goes 0, 1, 1, 1, while Playing is left alone twice and
// then becomes 1 and 0. The early silence is thus not mistaken for the end.
int Music_StepPlatform(MusicHandleData* music) {
  if (O().DirectMusicMode == 0 || O().DirectMusicPerformance == nullptr || music->PlatformMusic == nullptr) return 0;
  const bool playing =
      O().DirectMusicPerformance->IsPlaying(static_cast<standin::IDirectMusicSegment8*>(music->PlatformMusic),
                                            nullptr) == standin::S_OK;
  // A segment counts as ended only after it has been seen playing once.
  if (music->PlayState == 0) {
    if (playing) music->PlayState = 1;
  } else {
    music->Playing = playing ? 1 : 0;
  }
  return 0;
}

int Music_StopPlatform(MusicHandleData* music) {
  if (O().DirectMusicMode == 0) {
    Music_OnMciNotify();
    // The notice of the closed device reaches the window through the pump.
    for (int i = 0; i < 5 && O().MessagePump != nullptr; ++i) O().MessagePump();
  } else if (O().DirectMusicPerformance != nullptr && music->PlatformMusic != nullptr) {
    // Stops this segment only, in contrast to the null passed by SoundOutput_StopDirectMusic.
    O().DirectMusicPerformance->StopEx(static_cast<standin::IUnknown*>(music->PlatformMusic), 0, 0);
  }
  // Comes after the stop in either mode, because a file that the player still holds open could not
  // be deleted. The flag is cleared even if the delete fails, so it is tried only once.
  if (O().MidiTempExists != 0) {
    if (WinAPIData.DeleteFileWFunc != nullptr) WinAPIData.DeleteFileWFunc(O().MidiTempPath);
    O().MidiTempExists = 0;
  }
  return 0;
}

// Gives up the segment in steps: its instruments leave the performance, the loader drops its own
// reference, and then the handle's reference is released. The first two steps are skipped if
// DirectMusic has already been shut down. The cleared pointer makes a second call return at once.
int Music_ReleasePlatform(MusicHandleData* music) {
  if (music->PlatformMusic == nullptr) return 0;
  auto* segment = static_cast<standin::IDirectMusicSegment8*>(music->PlatformMusic);
  if (O().DirectMusicPerformance != nullptr) segment->Unload(O().DirectMusicPerformance);
  if (O().DirectMusicLoader != nullptr) O().DirectMusicLoader->ReleaseObjectByUnknown(segment);
  segment->Release();
  music->PlatformMusic = nullptr;
  return 0;
}

}  // namespace GameLib
