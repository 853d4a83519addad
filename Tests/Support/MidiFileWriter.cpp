/*
 * Assembles a MIDI file in memory from lists of events whose bytes the caller supplies, often
 * through the small event builders here. Those builders share the variable-length encoder, which
 * also writes the delta times.
 */
#include "Support/MidiFileWriter.h"

namespace testsupport {

namespace {

// Writes the lowest `bytes` bytes, highest first, and drops the bits above them: 500000 is
// 0x07A120 and gives 07 A1 20 in 3 bytes.
void PutBig(MidiBytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

MidiBytes MidiVariableLength(std::uint32_t value) {
  // The final byte is made first, with bit 7 clear; higher groups then go in front with it set.
  // 200 (0xC8) gives 48, then 81 before it: 81 48. Zero still gives one byte.
  MidiBytes groups = {static_cast<std::uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return groups;
}

MidiBytes MidiMeta(std::uint8_t type, const MidiBytes& data) {
  MidiBytes out = {0xFF, type};
  const MidiBytes length = MidiVariableLength(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

MidiBytes MidiTempo(std::uint32_t microseconds) {
  MidiBytes data;
  PutBig(data, microseconds, 3);
  return MidiMeta(0x51, data);
}

MidiBytes MidiEndOfTrack() { return MidiMeta(0x2F, {}); }

MidiBytes MidiSysEx(const MidiBytes& rest) {
  MidiBytes out = {0xF0};
  const MidiBytes length = MidiVariableLength(static_cast<std::uint32_t>(rest.size()));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

MidiBytes BuildMidiFile(const MidiFileSpec& desc) {
  MidiBytes out = {'M', 'T', 'h', 'd'};
  PutBig(out, 6, 4);
  PutBig(out, desc.format, 2);
  // A count of 0 or more is stored as given, even when it differs from the number of chunks
  // written.
  PutBig(out, static_cast<std::uint32_t>(desc.trackCount >= 0 ? desc.trackCount : static_cast<int>(desc.tracks.size())),
         2);
  PutBig(out, desc.division, 2);
  for (const std::vector<MidiEvent>& track : desc.tracks) {
    // The length precedes the events in the chunk, so they are collected first. No end-of-track
    // event is added; the track has to list its own.
    MidiBytes body;
    for (const MidiEvent& event : track) {
      const MidiBytes delta = MidiVariableLength(event.delta);
      body.insert(body.end(), delta.begin(), delta.end());
      body.insert(body.end(), event.bytes.begin(), event.bytes.end());
    }
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBig(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace testsupport
