/*
 * Loads the MIDI library, keeps its entry points in one shared table and forwards the game's music
 * calls through it. LoadMidiLibrary has to run first: until it has filled the table the pointers
 * are null, and the calls do nothing or return 0. Each forwarding call fetches its pointer through
 * Entry, which also marks the player instance as made.
 */
#include "Runtime/Shell/MidiPlayer.h"

#include <string>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Shell/GameMain.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

Game_MidiLibrary g_Midi;
bool g_InstanceMade = false;

// The folder of the running executable in the Windows form, ending in "\".
std::u16string ExecutableFolderWide() {
  char16_t path[261] = {};
  const standin::DWORD length = standin::GetModuleFileNameW(nullptr, path, 261);
  std::u16string folder(path, length);
  const std::size_t slash = folder.find_last_of(u"\\/");
  // Keeps the separator so that a file name can be appended directly: "C:\Game\Game.exe" becomes
  // "C:\Game\". Without a separator the folder is empty.
  folder.resize(slash == std::u16string::npos ? 0 : slash + 1);
  return folder;
}

// The pointer type is deduced from the table field, but nothing ties the field to the name string,
// so each pair has to be matched by hand.
template <typename Pointer>
void Bind(Pointer* target, const char* name) {
  *target = standin::FromProc<Pointer>(standin::GetProcAddress(g_Midi.module, name));
}

}  // namespace

Game_MidiLibrary& MidiLibrary() { return g_Midi; }

void LoadMidiLibrary(int deviceChoice) {
  // A second call skips the load but binds the entry points and opens the device again.
  if (g_Midi.module == nullptr) {
    g_Midi.module = standin::LoadLibraryW((ExecutableFolderWide() + u"GuruGuruSMF4.dll").c_str());
  }
  if (g_Midi.module == nullptr) {
    const std::u16string caption = LocalizeMessageWide(u"初期化失敗");
    const std::u16string text = LocalizeMessageWide(
        u"実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。");
    // The button pressed is not looked at; the game goes on without MIDI either way.
    standin::MessageBoxW(nullptr, text.c_str(), caption.c_str(), standin::MB_OKCANCEL);
    g_Shell.midiAvailable = 0;
    return;
  }
  Bind(&g_Midi.openDevice, "GGS4OpenDevice");
  Bind(&g_Midi.play, "GGS4Play");
  Bind(&g_Midi.stop, "GGS4Stop");
  Bind(&g_Midi.pause, "GGS4Pause");
  Bind(&g_Midi.restart, "GGS4Restart");
  Bind(&g_Midi.setMasterTempo, "GGS4SetMasterTempo");
  Bind(&g_Midi.setMasterVolume, "GGS4SetMasterVolume");
  Bind(&g_Midi.getPlayerStatus, "GGS4GetPlayerStatus");
  Bind(&g_Midi.addListFromMemory, "GGS4AddListFromMemory");
  Bind(&g_Midi.deleteListItem, "GGS4DeleteListItem");
  Bind(&g_Midi.clearList, "GGS4ClearList");
  Bind(&g_Midi.getSmfInformation, "GGS4GetSmfInformation");
  MidiPlayer_EnsureInstance();
  // Has to follow the binding, as it calls through the table. Choice 0 passes -1, any other value
  // -1100.
  if (g_Midi.openDevice != nullptr) g_Midi.openDevice(deviceChoice == 0 ? -1 : -1100, nullptr);
}

void MidiPlayer_EnsureInstance() { g_InstanceMade = true; }

bool MidiPlayer_HasInstance() { return g_InstanceMade; }

namespace {

// The entry point after the instance check, or null.
template <class Function>
Function Entry(Function Game_MidiLibrary::*member) {
  // Marks the instance even when the entry point is null, so MidiPlayer_HasInstance does not tell
  // whether the library was loaded.
  MidiPlayer_EnsureInstance();
  return g_Midi.*member;
}

}  // namespace

void MidiPlayer_Play(std::int32_t option, std::int32_t song, std::int32_t position, std::int32_t fade,
                     std::int32_t keyShift) {
  if (auto play = Entry(&Game_MidiLibrary::play)) play(option, song, position, fade, keyShift);
}
void MidiPlayer_Stop(std::int32_t fade) {
  if (auto stop = Entry(&Game_MidiLibrary::stop)) stop(fade);
}
void MidiPlayer_Pause() {
  if (auto pause = Entry(&Game_MidiLibrary::pause)) pause();
}
void MidiPlayer_Restart() {
  if (auto restart = Entry(&Game_MidiLibrary::restart)) restart();
}
void MidiPlayer_SetMasterTempo(float tempo) {
  if (auto set = Entry(&Game_MidiLibrary::setMasterTempo)) set(tempo);
}
void MidiPlayer_SetMasterVolume(std::int32_t volume) {
  if (auto set = Entry(&Game_MidiLibrary::setMasterVolume)) set(volume);
}
void MidiPlayer_AddListFromMemory(const void* image, std::size_t size, std::int32_t option, std::int32_t song) {
  auto add = Entry(&Game_MidiLibrary::addListFromMemory);
  // The library takes the size as an int, and 0x7FFFFFFF is the largest value the cast keeps.
  if (add != nullptr && size <= 0x7FFFFFFF) add(image, static_cast<int>(size), option, song);
}
void MidiPlayer_DeleteListItem(std::int32_t song) {
  if (auto drop = Entry(&Game_MidiLibrary::deleteListItem)) drop(song);
}
void MidiPlayer_ClearList() {
  if (auto clear = Entry(&Game_MidiLibrary::clearList)) clear();
}

std::int32_t MidiPlayer_GetPosition() {
  auto get = Entry(&Game_MidiLibrary::getPlayerStatus);
  if (get == nullptr) return 0;
  // Zeroed first, so the position reads 0 if the call fills nothing in.
  standin::GGS4PlayerStatus status{};
  get(&status, static_cast<int>(sizeof status));
  return status.time;
}

std::int32_t MidiPlayer_GetSongLength(std::int32_t song) {
  auto get = Entry(&Game_MidiLibrary::getSmfInformation);
  if (get == nullptr) return 0;
  standin::GGS4SmfInformation information{};
  // A non-zero result counts as no information, and the length reads 0.
  if (get(&information, static_cast<int>(sizeof information), song) != 0) return 0;
  return information.totalTime;
}

void MidiPlayer_ResetForTests() {
  // With the module handle null again, the next LoadMidiLibrary goes through the load step anew.
  g_Midi = Game_MidiLibrary{};
  g_InstanceMade = false;
}

}  // namespace GameRuntime
