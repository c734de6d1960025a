#pragma once
// Pass: one pass of a sub-shader, a normal pass or a grab pass. A normal pass
// holds its render state and programs, its fixed-function texture stages,
// its tags (light mode, options) and the vertex channel assignment that tells
// the renderer which mesh channels feed which vertex inputs; the device's
// texture combiners are made on the first successful CanRun. A grab pass
// copies the screen into a texture that later passes read.
//
// Passes are shared between sub-shaders (UsePass, fallback copies) with a
// plain, main-thread reference count.

#include <cstdint>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/PassRenderState.h"
#include "External/glazekit/Library/ShaderTags.h"
#include "External/glazekit/Library/TextureStage.h"

class TextureCombiners;

namespace GlazeKit
{
enum PassKind : int32_t
{
  kPassNormal = 0,
  kPassGrab = 2
};

enum LightMode : int32_t
{
  kLightModeAlways = 0,
  kLightModeVertex = 1,
  kLightModeVertexLM = 2,
  kLightModeVertexLMRGBM = 3,
  kLightModeForwardBase = 4,
  kLightModeForwardAdd = 5,
  kLightModePrePassBase = 6,
  kLightModePrePassFinal = 7,
  kLightModeShadowCaster = 8,
  kLightModeShadowCollector = 9,
  kLightModeCount = 10
};

enum PassOptions : int32_t
{
  kPassOptionSoftVegetation = 1
};

class Pass
{
public:
  explicit Pass(PassKind kind);

  void Retain() { ++m_RefCount; }
  // Deletes the pass with the last reference.
  void Release();
  int32_t GetRefCount() const { return m_RefCount; }

  PassKind GetKind() const { return m_Kind; }
  PassRenderState& GetState() { return m_State; }
  const PassRenderState& GetState() const { return m_State; }
  ChannelAssigns& GetChannels() { return m_Channels; }
  const ChannelAssigns& GetChannels() const { return m_Channels; }
  // The channels the programs read (the builder ORs GetSourceChannels in).
  void SetProgramChannels(uint32_t channels) { m_ProgramChannels = channels; }
  uint32_t GetProgramChannels() const { return m_ProgramChannels; }
  const std::string& GetName() const { return m_Name; }
  void SetName(const std::string& name) { m_Name = name; }
  std::vector<TextureStage>& GetStages() { return m_Stages; }
  const std::vector<TextureStage>& GetStages() const { return m_Stages; }
  TagMap& GetTags() { return m_Tags; }
  const TagMap& GetTags() const { return m_Tags; }
  // The value id of a tag, -1 when the pass has none.
  int32_t GetTag(int32_t key) const { return FindTag(m_Tags, key); }
  int32_t GetGrabName() const { return m_GrabName; }
  void SetGrabName(int32_t nameId) { m_GrabName = nameId; }

  // Reads the LIGHTMODE and REQUIREOPTIONS tags into the stored light mode
  // and options; returns the light mode.
  int32_t ComputeLightMode();
  int32_t GetLightMode() const { return m_LightModeAndOptions >> 16; }
  int32_t GetOptions() const { return m_LightModeAndOptions & 0xFFFF; }

  // Fills the channel assignment (automatic bindings when none is given)
  // and returns the program channels with the mesh channels it reads.
  uint32_t ComputeChannels(const PropertySheet* sheet);
  // Whether the pass can run on the current device; makes the texture
  // combiners once.
  bool CanRun(const PropertySheet* sheet);
  // Sets the pass's state on the device; the channels to draw with, or null
  // (a grab pass, or a vertex program without a variant).
  const ChannelAssigns* Apply(const PropertySheet* sheet);

  TextureCombiners* GetTextureCombiners() const { return m_Combiners; }

private:
  // Only Release deletes a pass.
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  PassRenderState m_State;
  ChannelAssigns m_Channels;
  uint32_t m_ProgramChannels = 0;
  std::string m_Name;
  PassKind m_Kind;
  std::vector<TextureStage> m_Stages;
  TextureCombiners* m_Combiners = nullptr;
  int32_t m_RefCount = 1;
  int32_t m_LightModeAndOptions = 0;
  TagMap m_Tags;
  int32_t m_GrabName = -1;
};

// The light mode of a LIGHTMODE tag value (compared without case), -1 when
// it names none.
int32_t FindLightMode(const char* name);
}
