// The COM classes of the stand-in's audio area, as the class table of
// CoCreateInstance makes them, and the export map of "DSound.DLL".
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

const ModuleDefinition& DSoundModule();  // answers to "DSound.DLL"

}  // namespace standin
