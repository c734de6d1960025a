#include "Platform/AudioKit/AudioEffects.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace AudioKit
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// index: meaning (unit)
// 0 cutoff (Hz), 1 Q
constexpr EffectParameter kBiquadParameters[] = {{10.0f, 22000.0f, 5000.0f}, {1.0f, 10.0f, 1.0f}};
// 0 delay (ms), 1 decay ratio, 2 channels (unused), 3 dry mix, 4 wet mix
constexpr EffectParameter kEchoParameters[] = {
  {10.0f, 5000.0f, 500.0f}, {0.0f, 1.0f, 0.5f}, {0.0f, 16.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};
// 0 level
constexpr EffectParameter kDistortionParameters[] = {{0.0f, 1.0f, 0.5f}};
// 0 dry mix, 1-3 wet mixes of the three taps, 4 delay (ms), 5 rate (Hz),
// 6 depth, 7 feedback
constexpr EffectParameter kChorusParameters[] = {
  {0.0f, 1.0f, 0.5f},    {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f},  {0.0f, 1.0f, 0.5f},
  {0.1f, 100.0f, 40.0f}, {0.0f, 20.0f, 0.8f}, {0.0f, 1.0f, 0.03f}, {0.0f, 1.0f, 0.0f}};
// 0 dry level, 1 room, 2 room HF (mB), 3 decay time (s), 4 decay HF ratio,
// 5 reflections (mB), 6 reflections delay (s), 7 reverb (mB), 8 reverb
// delay (s), 9 diffusion (%), 10 density (%), 11 HF reference (Hz), 12 room
// LF (mB), 13 LF reference (Hz)
constexpr EffectParameter kReverbParameters[] = {
  {-10000.0f, 0.0f, 0.0f},     {-10000.0f, 0.0f, -10000.0f}, {-10000.0f, 0.0f, 0.0f}, {0.1f, 20.0f, 1.0f},
  {0.1f, 2.0f, 0.5f},          {-10000.0f, 1000.0f, -10000.0f}, {0.0f, 0.3f, 0.02f}, {-10000.0f, 2000.0f, 0.0f},
  {0.0f, 0.1f, 0.04f},         {0.0f, 100.0f, 100.0f},      {0.0f, 100.0f, 100.0f}, {20.0f, 20000.0f, 5000.0f},
  {-10000.0f, 0.0f, 0.0f},     {20.0f, 1000.0f, 250.0f}};

template<size_t N>
constexpr EffectInfo Info(DSPType type, const char* name, const EffectParameter (&parameters)[N])
{
  return EffectInfo{type, name, int(N), parameters};
}

constexpr EffectInfo kEffects[] = {
  Info(DSP_TYPE_LOWPASS, "Lowpass", kBiquadParameters),   Info(DSP_TYPE_HIGHPASS, "Highpass", kBiquadParameters),
  Info(DSP_TYPE_ECHO, "Echo", kEchoParameters),           Info(DSP_TYPE_DISTORTION, "Distortion", kDistortionParameters),
  Info(DSP_TYPE_CHORUS, "Chorus", kChorusParameters),     Info(DSP_TYPE_SFXREVERB, "SFX Reverb", kReverbParameters)};

// RBJ biquad low- or high-pass, direct form I, one state per channel.
class Biquad final : public Effect
{
public:
  explicit Biquad(bool highPass) : m_HighPass(highPass) {}

  void Process(const float* in, float* out, uint32_t frames, int channels, int sampleRate,
               const std::vector<float>& parameters) override
  {
    Configure(sampleRate, parameters[0], parameters[1]);
    if (m_State.size() != size_t(channels))
      m_State.assign(size_t(channels), State());
    // Coefficients and state in locals: the output may alias nothing the
    // compiler can see, so members would be reloaded every sample.
    const Coefficients k{m_B0, m_B1, m_B2, m_A1, m_A2};
    if (channels == 2)
    {
      // Both channels in one pass: their recursions run side by side.
      State left = m_State[0], right = m_State[1];
      for (uint32_t i = 0; i < frames; ++i)
      {
        out[2 * i] = Step(k, left, in[2 * i]);
        out[2 * i + 1] = Step(k, right, in[2 * i + 1]);
      }
      m_State[0] = left;
      m_State[1] = right;
      return;
    }
    for (int c = 0; c < channels; ++c)
    {
      State s = m_State[size_t(c)];
      for (uint32_t i = 0; i < frames; ++i)
      {
        const size_t index = size_t(i) * size_t(channels) + size_t(c);
        out[index] = Step(k, s, in[index]);
      }
      m_State[size_t(c)] = s;
    }
  }

private:
  struct State
  {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  };
  struct Coefficients
  {
    float b0, b1, b2, a1, a2;
  };

  // Direct form I, the last output's term added last: it alone waits for
  // the previous sample.
  static float Step(const Coefficients& k, State& s, float x)
  {
    const float y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a2 * s.y2 - k.a1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
  }

  void Configure(int sampleRate, float cutoff, float q)
  {
    if (sampleRate == m_Rate && cutoff == m_Cutoff && q == m_Q)
      return;
    m_Rate = sampleRate;
    m_Cutoff = cutoff;
    m_Q = q;
    // Near the Nyquist frequency the poles reach the unit circle.
    const double f = std::min(double(cutoff), 0.45 * double(sampleRate));
    const double w0 = 2.0 * kPi * f / double(sampleRate);
    const double cosine = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * double(q));
    const double a0 = 1.0 + alpha;
    const double b1 = m_HighPass ? -(1.0 + cosine) : 1.0 - cosine;
    m_B0 = float(std::abs(b1) * 0.5 / a0);
    m_B1 = float(b1 / a0);
    m_B2 = m_B0;
    m_A1 = float(-2.0 * cosine / a0);
    m_A2 = float((1.0 - alpha) / a0);
  }

  bool m_HighPass;
  int m_Rate = 0;
  float m_Cutoff = 0.0f, m_Q = 0.0f;
  float m_B0 = 1.0f, m_B1 = 0.0f, m_B2 = 0.0f, m_A1 = 0.0f, m_A2 = 0.0f;
  std::vector<State> m_State;
};

// A delay line per channel whose length is the delay: each sample comes back
// once per delay, scaled by the decay ratio each time.
class Echo final : public Effect
{
public:
  void Process(const float* in, float* out, uint32_t frames, int channels, int sampleRate,
               const std::vector<float>& parameters) override
  {
    const uint32_t delay = std::max<uint32_t>(1, uint32_t(std::lround(double(parameters[0]) * double(sampleRate) / 1000.0)));
    if (delay != m_Delay || m_Channels != channels)
    {
      // A new delay starts from silence: what was in the old line would
      // come back at the wrong time.
      m_Delay = delay;
      m_Channels = channels;
      m_Line.assign(size_t(delay) * size_t(channels), 0.0f);
      m_Write = 0;
    }
    const float decay = parameters[1], dry = parameters[3], wet = parameters[4];
    for (uint32_t i = 0; i < frames; ++i)
    {
      float* line = m_Line.data() + size_t(m_Write) * size_t(channels);
      for (int c = 0; c < channels; ++c)
      {
        const size_t k = size_t(i) * size_t(channels) + size_t(c);
        const float delayed = line[c];
        out[k] = dry * in[k] + wet * delayed;
        line[c] = in[k] + delayed * decay;
      }
      m_Write = m_Write + 1 == m_Delay ? 0 : m_Write + 1;
    }
  }

private:
  uint32_t m_Delay = 0, m_Write = 0;
  int m_Channels = 0;
  std::vector<float> m_Line;
};

// Soft clipping whose knee sharpens with the level; level 0 passes the
// signal through unchanged.
class Distortion final : public Effect
{
public:
  void Process(const float* in, float* out, uint32_t frames, int channels, int, const std::vector<float>& parameters) override
  {
    const float level = std::min(parameters[0], 0.99f);
    const float k = 2.0f * level / (1.0f - level);
    const size_t count = size_t(frames) * size_t(channels);
    for (size_t i = 0; i < count; ++i)
      out[i] = (1.0f + k) * in[i] / (1.0f + k * std::abs(in[i]));
  }
};

// Three taps into one delay line per channel, each swept by the same
// low-frequency oscillator a third of a turn apart (and each channel a
// quarter turn from the last).
class Chorus final : public Effect
{
public:
  void Process(const float* in, float* out, uint32_t frames, int channels, int sampleRate,
               const std::vector<float>& parameters) override
  {
    // The longest delay is 100 ms swept to twice its length.
    const uint32_t length = uint32_t(double(sampleRate) * 0.2) + 4;
    if (m_Length != length || m_Channels != channels)
    {
      m_Length = length;
      m_Channels = channels;
      m_Line.assign(size_t(length) * size_t(channels), 0.0f);
      m_Write = 0;
    }
    const float dry = parameters[0];
    const float wet[3] = {parameters[1], parameters[2], parameters[3]};
    const double delay = double(parameters[4]) * double(sampleRate) / 1000.0;
    const double depth = parameters[6];
    // A feedback of 1 would ring for ever.
    const float feedback = std::min(parameters[7], 0.97f);
    const double step = 2.0 * kPi * double(parameters[5]) / double(sampleRate);
    for (uint32_t i = 0; i < frames; ++i)
    {
      for (int c = 0; c < channels; ++c)
      {
        const size_t k = size_t(i) * size_t(channels) + size_t(c);
        float taps[3];
        for (int t = 0; t < 3; ++t)
        {
          const double phase = m_Phase + double(t) * 2.0 * kPi / 3.0 + double(c) * kPi / 2.0;
          const double d = std::clamp(delay * (1.0 + depth * std::sin(phase)), 1.0, double(length - 2));
          taps[t] = Read(c, d);
        }
        out[k] = dry * in[k] + wet[0] * taps[0] + wet[1] * taps[1] + wet[2] * taps[2];
        m_Line[size_t(m_Write) * size_t(channels) + size_t(c)] = in[k] + feedback * taps[0];
      }
      m_Write = m_Write + 1 == m_Length ? 0 : m_Write + 1;
      m_Phase = std::fmod(m_Phase + step, 2.0 * kPi);
    }
  }

private:
  // The sample `delay` frames before the one being written, interpolated.
  float Read(int channel, double delay) const
  {
    const uint32_t whole = uint32_t(delay);
    const float t = float(delay - double(whole));
    const uint32_t a = (m_Write + m_Length - whole) % m_Length;
    const uint32_t b = (a + m_Length - 1) % m_Length;
    const size_t cs = size_t(m_Channels);
    return m_Line[size_t(a) * cs + size_t(channel)] * (1.0f - t) + m_Line[size_t(b) * cs + size_t(channel)] * t;
  }

  uint32_t m_Length = 0, m_Write = 0;
  int m_Channels = 0;
  double m_Phase = 0.0;
  std::vector<float> m_Line;
};

// The SFX reverb unit: the dry signal at the dry level plus the room.
class SfxReverb final : public Effect
{
public:
  void Process(const float* in, float* out, uint32_t frames, int channels, int sampleRate,
               const std::vector<float>& p) override
  {
    // Parameters 1 to 13, in the unit's order.
    static constexpr float RoomParameters::*kOrder[] = {
      &RoomParameters::room,        &RoomParameters::roomHF,           &RoomParameters::decayTime,
      &RoomParameters::decayHFRatio, &RoomParameters::reflections,     &RoomParameters::reflectionsDelay,
      &RoomParameters::reverb,      &RoomParameters::reverbDelay,      &RoomParameters::diffusion,
      &RoomParameters::density,     &RoomParameters::hfReference,      &RoomParameters::roomLF,
      &RoomParameters::lfReference};
    RoomParameters room;
    for (size_t i = 0; i < std::size(kOrder); ++i)
      room.*kOrder[i] = p[i + 1];
    const float dry = GainOfMillibels(p[0]);
    const size_t count = size_t(frames) * size_t(channels);
    for (size_t i = 0; i < count; ++i)
      out[i] = in[i] * dry;
    m_Room.AddWet(in, out, frames, channels, sampleRate, room, 1.0f);
  }

private:
  Room m_Room;
};

// One-pole low-pass coefficient for a corner frequency.
float OnePole(float frequency, int sampleRate)
{
  return float(std::exp(-2.0 * kPi * double(frequency) / double(sampleRate)));
}

// Line lengths of the network and the diffusers at 44.1 kHz, mutually prime.
constexpr uint32_t kLineLengths[4] = {1116, 1356, 1491, 1617};
constexpr uint32_t kDiffuserLengths[2] = {142, 379};
// Early reflections after the reflections delay, in milliseconds.
constexpr float kReflectionOffsets[4] = {0.0f, 3.1f, 7.3f, 11.9f};
// The late part's level at reverb 0 mB: the four lines summed in pairs.
constexpr float kLateScale = 0.35f;
} // namespace

const EffectInfo* FindEffectInfo(DSPType type)
{
  for (const EffectInfo& info : kEffects)
    if (info.type == type)
      return &info;
  return nullptr;
}

std::unique_ptr<Effect> CreateEffect(DSPType type)
{
  switch (type)
  {
    case DSP_TYPE_LOWPASS: return std::make_unique<Biquad>(false);
    case DSP_TYPE_HIGHPASS: return std::make_unique<Biquad>(true);
    case DSP_TYPE_ECHO: return std::make_unique<Echo>();
    case DSP_TYPE_DISTORTION: return std::make_unique<Distortion>();
    case DSP_TYPE_CHORUS: return std::make_unique<Chorus>();
    case DSP_TYPE_SFXREVERB: return std::make_unique<SfxReverb>();
    default: return nullptr;
  }
}

float GainOfMillibels(float millibels)
{
  return millibels <= -10000.0f ? 0.0f : std::pow(10.0f, millibels / 2000.0f);
}

RoomParameters RoomFromProperties(const ReverbProperties& p)
{
  RoomParameters room;
  room.room = float(std::clamp(p.room, -10000, 0));
  room.roomHF = float(std::clamp(p.roomHF, -10000, 0));
  room.roomLF = float(std::clamp(p.roomLF, -10000, 0));
  room.decayTime = std::clamp(p.decayTime, 0.1f, 20.0f);
  room.decayHFRatio = std::clamp(p.decayHFRatio, 0.1f, 2.0f);
  room.reflections = float(std::clamp(p.reflections, -10000, 1000));
  room.reflectionsDelay = std::clamp(p.reflectionsDelay, 0.0f, 0.3f);
  room.reverb = float(std::clamp(p.reverb, -10000, 2000));
  room.reverbDelay = std::clamp(p.reverbDelay, 0.0f, 0.1f);
  room.diffusion = std::clamp(p.diffusion, 0.0f, 100.0f);
  room.density = std::clamp(p.density, 0.0f, 100.0f);
  room.hfReference = std::clamp(p.hfReference, 20.0f, 20000.0f);
  room.lfReference = std::clamp(p.lfReference, 20.0f, 1000.0f);
  // A NaN slips through clamp: such a room is silent instead.
  for (float* v : {&room.decayTime, &room.decayHFRatio, &room.reflectionsDelay, &room.reverbDelay, &room.diffusion,
                   &room.density, &room.hfReference, &room.lfReference})
    if (!std::isfinite(*v))
      return RoomParameters();
  return room;
}

namespace
{
template<class Combine>
RoomParameters Combined(const RoomParameters& a, const RoomParameters& b, Combine combine)
{
  constexpr float RoomParameters::*kFields[] = {
    &RoomParameters::room,       &RoomParameters::roomHF,           &RoomParameters::roomLF,
    &RoomParameters::decayTime,  &RoomParameters::decayHFRatio,     &RoomParameters::reflections,
    &RoomParameters::reflectionsDelay, &RoomParameters::reverb,     &RoomParameters::reverbDelay,
    &RoomParameters::diffusion,  &RoomParameters::density,          &RoomParameters::hfReference,
    &RoomParameters::lfReference};
  RoomParameters out;
  for (float RoomParameters::*field : kFields)
    out.*field = combine(a.*field, b.*field);
  return out;
}
} // namespace

RoomParameters ScaleRoom(const RoomParameters& room, float weight)
{
  return Combined(room, room, [weight](float a, float) { return a * weight; });
}

RoomParameters AddRooms(const RoomParameters& a, const RoomParameters& b)
{
  return Combined(a, b, [](float x, float y) { return x + y; });
}

void Room::Clear()
{
  for (Line& line : m_Lines)
  {
    std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    line.state = 0.0f;
  }
  for (AllPass& diffuser : m_Diffusers)
    std::fill(diffuser.buffer.begin(), diffuser.buffer.end(), 0.0f);
  std::fill(m_PreDelay.begin(), m_PreDelay.end(), 0.0f);
  m_HFState = m_LFState = 0.0f;
  m_Energy = 0.0f;
}

void Room::Configure(int sampleRate, const RoomParameters& p)
{
  if (sampleRate == m_SampleRate && p == m_Parameters)
    return;
  const double scale = double(sampleRate) / 44100.0;
  if (sampleRate != m_SampleRate)
  {
    // Sized once per rate for the longest settings (density 0, the longest delays).
    for (int i = 0; i < kLines; ++i)
      m_Lines[size_t(i)].buffer.assign(size_t(double(kLineLengths[i]) * scale * 1.5) + 1, 0.0f);
    for (int i = 0; i < 2; ++i)
    {
      m_Diffusers[size_t(i)].buffer.assign(size_t(double(kDiffuserLengths[i]) * scale) + 1, 0.0f);
      m_Diffusers[size_t(i)].write = 0;
    }
    m_PreDelay.assign(size_t(double(sampleRate) * 0.42) + 2, 0.0f);
    m_PreDelayWrite = 0;
  }
  m_SampleRate = sampleRate;
  m_Parameters = p;
  const double rate = double(sampleRate);
  const double densityFactor = 1.5 - 0.5 * double(p.density) / 100.0;
  for (int i = 0; i < kLines; ++i)
  {
    Line& line = m_Lines[size_t(i)];
    line.length = std::clamp<uint32_t>(uint32_t(double(kLineLengths[i]) * scale * densityFactor), 1, uint32_t(line.buffer.size()));
    line.write %= line.length;
    // 60 dB down after the decay time; the highs after decay time × HF ratio.
    const double passes = rate * double(p.decayTime) / double(line.length);
    line.gain = float(std::pow(10.0, -3.0 / passes));
    const double highGain = std::pow(10.0, -3.0 / (passes * double(p.decayHFRatio)));
    const double ratio = std::min(1.0, highGain / double(line.gain));
    line.damping = float((1.0 - ratio) / (1.0 + ratio));
  }
  m_DiffuserCoefficient = 0.7f * p.diffusion / 100.0f;
  m_RoomGain = GainOfMillibels(p.room);
  m_HFGain = GainOfMillibels(p.roomHF);
  m_LFGain = GainOfMillibels(p.roomLF);
  m_HFCoefficient = OnePole(std::min(p.hfReference, float(rate * 0.45)), sampleRate);
  m_LFCoefficient = OnePole(std::min(p.lfReference, float(rate * 0.45)), sampleRate);
  m_ReflectionsGain = GainOfMillibels(p.reflections) * 0.5f;
  m_ReverbGain = GainOfMillibels(p.reverb) * kLateScale;
  m_ReflectionsDelay = uint32_t(double(p.reflectionsDelay) * rate);
  m_LateDelay = uint32_t(double(p.reflectionsDelay + p.reverbDelay) * rate);
  for (int t = 0; t < kReflectionTaps; ++t)
    m_ReflectionTaps[size_t(t)] = m_ReflectionsDelay + uint32_t(double(kReflectionOffsets[t]) * rate / 1000.0);
}

void Room::AddWet(const float* in, float* out, uint32_t frames, int channels, int sampleRate,
                  const RoomParameters& parameters, float send)
{
  Configure(sampleRate, parameters);
  const uint32_t preLength = uint32_t(m_PreDelay.size());
  auto delayed = [&](uint32_t delay) { return m_PreDelay[(m_PreDelayWrite + preLength - delay) % preLength]; };
  const float inputScale = send * m_RoomGain / float(channels);
  const float g = m_DiffuserCoefficient;
  float energy = 0.0f;
  for (uint32_t i = 0; i < frames; ++i)
  {
    const float* frame = in + size_t(i) * size_t(channels);
    float x = 0.0f;
    for (int c = 0; c < channels; ++c)
      x += frame[c];
    x *= inputScale;
    // Room HF and room LF: shelves around the reference frequencies.
    m_HFState = (1.0f - m_HFCoefficient) * x + m_HFCoefficient * m_HFState;
    x = m_HFState + m_HFGain * (x - m_HFState);
    m_LFState = (1.0f - m_LFCoefficient) * x + m_LFCoefficient * m_LFState;
    x = m_LFGain * m_LFState + (x - m_LFState);
    m_PreDelay[m_PreDelayWrite] = x;

    float reflections[2] = {0.0f, 0.0f};
    for (int t = 0; t < kReflectionTaps; ++t)
      reflections[t & 1] += delayed(m_ReflectionTaps[size_t(t)]) * m_ReflectionsGain;

    float late = delayed(m_LateDelay);
    for (AllPass& diffuser : m_Diffusers)
    {
      float& slot = diffuser.buffer[diffuser.write];
      const float w = late + g * slot;
      late = slot - g * w;
      slot = w;
      diffuser.write = diffuser.write + 1 == diffuser.buffer.size() ? 0 : diffuser.write + 1;
    }

    float outputs[kLines];
    float sum = 0.0f;
    for (int l = 0; l < kLines; ++l)
    {
      outputs[l] = m_Lines[size_t(l)].buffer[m_Lines[size_t(l)].write];
      sum += outputs[l];
    }
    // Householder feedback: each line gets its own output less half the sum.
    for (int l = 0; l < kLines; ++l)
    {
      Line& line = m_Lines[size_t(l)];
      const float feedback = (outputs[l] - 0.5f * sum) * line.gain;
      line.state = (1.0f - line.damping) * feedback + line.damping * line.state;
      line.buffer[line.write] = late + line.state;
      line.write = line.write + 1 == line.length ? 0 : line.write + 1;
    }
    const float left = (outputs[0] + outputs[2]) * m_ReverbGain + reflections[0];
    const float right = (outputs[1] + outputs[3]) * m_ReverbGain + reflections[1];
    float* o = out + size_t(i) * size_t(channels);
    if (channels == 1)
      o[0] += 0.5f * (left + right);
    else
      for (int c = 0; c < channels; ++c)
        o[c] += (c & 1) == 0 ? left : right;
    energy += std::abs(x) + std::abs(sum) + std::abs(late);
    m_PreDelayWrite = m_PreDelayWrite + 1 == preLength ? 0 : m_PreDelayWrite + 1;
  }
  m_Energy = energy;
}

} // namespace AudioKit
