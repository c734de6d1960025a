#pragma once
// The 27 reverb presets of the reverb filter and the reverb zone, as the
// kit's 80-byte properties records: 0 turns the reverb off, 1 to 26 are the
// kit's standard rooms. Preset 27 (and any other number, negative ones from
// scripts too) is the user setting: the component's own properties.

#include "Platform/AudioKit/AudioKit.h"

constexpr int kReverbPresetCount = 27;
constexpr int kReverbPresetUser = 27;

// Whether a preset number names a row of the table.
bool IsTableReverbPreset(int preset);
// The row of a table preset (row 0 for any other number; ask first).
const AudioKit::ReverbProperties& GetReverbPresetProperties(int preset);
