// The COM classes of the stand-in's audio area, as the class table of
// CoCreateInstance makes them, and the export maps of "DSound.DLL",
// "XAudio2_8.dll" and "X3DAudio1_7.dll".
#pragma once

#include "standin/audioclient.h"
#include "standin/dsound.h"
#include "standin/mmdevice.h"
#include "standin/module.h"

namespace standin {

// The endpoint enumerator: its default render endpoint is the host's audio
// output (Host/Api/Audio.h), opened when the endpoint is asked for.
HRESULT CreateMMDeviceEnumerator(REFIID iid, void** object);
// A DirectSound device, not yet initialised.
HRESULT CreateDirectSoundObject(REFIID iid, void** object);

// An XAudio2 engine that waits for Initialize, and the reverb effect.
HRESULT CreateXAudio2EngineObject(REFIID iid, void** object);
HRESULT CreateAudioReverbObject(REFIID iid, void** object);

const ModuleDefinition& DSoundModule();    // answers to "DSound.DLL"
const ModuleDefinition& XAudio2Module();   // answers to "XAudio2_8.dll"
const ModuleDefinition& X3DAudioModule();  // answers to "X3DAudio1_7.dll"

}  // namespace standin
