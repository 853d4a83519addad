// Writes standard MIDI files for tests, from the file format alone: a
// header chunk "MThd" of length 6 (format, track count, division, each a
// big-endian 16-bit value), then one "MTrk" chunk per track whose length
// is its byte count; in a track every event follows its delta time, a
// variable-length quantity of 7 bits a byte, most significant first, with
// bit 7 set on every byte but the last.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

using MidiBytes = std::vector<std::uint8_t>;

struct MidiEvent {
  std::uint32_t delta = 0;
  MidiBytes bytes;  // the event as stored after its delta time
};

struct MidiFileSpec {
  std::uint16_t format = 1;
  std::uint16_t division = 480;  // ticks per quarter note; bit 15 set: SMPTE
  std::vector<std::vector<MidiEvent>> tracks;
  // The track count as written; -1: the number of tracks given.
  int trackCount = -1;
};

MidiBytes MidiVariableLength(std::uint32_t value);
// A meta event: FF, its type, the data's length and the data.
MidiBytes MidiMeta(std::uint8_t type, const MidiBytes& data);
// A tempo change to `microseconds` a quarter note (meta type 51, 3 bytes).
MidiBytes MidiTempo(std::uint32_t microseconds);
// The end of a track (meta type 2F, no data).
MidiBytes MidiEndOfTrack();
// A system-exclusive event: F0, the length of the rest and the rest.
MidiBytes MidiSysEx(const MidiBytes& rest);

MidiBytes BuildMidiFile(const MidiFileSpec& desc);

}  // namespace testsupport
