#pragma once
// The kit's built-in effect units and the reverb that 3D reverbs morph into.
// Each effect keeps its own per-channel state and works on interleaved
// floats of any channel count; its parameters arrive already clamped to the
// ranges of its EffectInfo. A change of parameters or of the mixer's rate
// recomputes the coefficients before the next block.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"

namespace AudioKit
{

struct EffectParameter
{
  float minimum, maximum, defaultValue;
};

struct EffectInfo
{
  DSPType type;
  const char* name;
  int count;
  const EffectParameter* parameters;
};

// The description of a built-in effect type, or null for a type the kit
// does not offer.
const EffectInfo* FindEffectInfo(DSPType type);

class Effect
{
public:
  virtual ~Effect() = default;
  // out may not alias in; both hold frames × channels floats.
  virtual void Process(const float* in, float* out, uint32_t frames, int channels, int sampleRate,
                       const std::vector<float>& parameters) = 0;
};

std::unique_ptr<Effect> CreateEffect(DSPType type);

// The room of the SFX reverb unit and of the morphed 3D reverb: a feedback
// delay network of four lines behind an input filter, early reflections and
// two all-pass diffusers. Levels in millibels.
struct RoomParameters
{
  float room = -10000.0f, roomHF = 0.0f, roomLF = 0.0f;
  float decayTime = 1.0f, decayHFRatio = 0.5f;
  float reflections = -10000.0f, reflectionsDelay = 0.02f;
  float reverb = 0.0f, reverbDelay = 0.04f;
  float diffusion = 100.0f, density = 100.0f;
  float hfReference = 5000.0f, lfReference = 250.0f;

  bool operator==(const RoomParameters&) const = default;
};

// Every field scaled, and two rooms summed field by field: weighted means.
RoomParameters ScaleRoom(const RoomParameters& room, float weight);
RoomParameters AddRooms(const RoomParameters& a, const RoomParameters& b);

// The room of a 3D reverb's properties record, in the ranges the SFX
// reverb unit takes.
RoomParameters RoomFromProperties(const ReverbProperties& properties);

class Room
{
public:
  // Adds the wet signal of in (scaled by send) to out; the tail of earlier
  // blocks rings on even at send 0.
  void AddWet(const float* in, float* out, uint32_t frames, int channels, int sampleRate, const RoomParameters& parameters,
              float send);
  // Whether anything is still ringing (false once the tail died away).
  bool IsRinging() const { return m_Energy > 1e-10f; }
  void Clear();

private:
  static constexpr int kLines = 4;
  static constexpr int kReflectionTaps = 4;
  void Configure(int sampleRate, const RoomParameters& parameters);

  struct Line
  {
    std::vector<float> buffer;
    uint32_t length = 1, write = 0;
    float gain = 0.0f;       // per pass, for the decay time
    float damping = 0.0f;    // one-pole low-pass coefficient for the HF decay
    float state = 0.0f;
  };
  struct AllPass
  {
    std::vector<float> buffer;
    uint32_t write = 0;
  };

  RoomParameters m_Parameters;
  int m_SampleRate = 0;
  std::array<Line, kLines> m_Lines;
  std::array<AllPass, 2> m_Diffusers;
  float m_DiffuserCoefficient = 0.0f;
  std::vector<float> m_PreDelay; // reflections delay, then the late part's own delay
  uint32_t m_PreDelayWrite = 0, m_ReflectionsDelay = 0, m_LateDelay = 0;
  std::array<uint32_t, kReflectionTaps> m_ReflectionTaps{};
  float m_RoomGain = 0.0f, m_ReflectionsGain = 0.0f, m_ReverbGain = 0.0f;
  float m_HFCoefficient = 0.0f, m_HFGain = 1.0f, m_LFCoefficient = 0.0f, m_LFGain = 1.0f;
  float m_HFState = 0.0f, m_LFState = 0.0f;
  float m_Energy = 0.0f;
};

// Millibels to a linear gain.
float GainOfMillibels(float millibels);

} // namespace AudioKit
