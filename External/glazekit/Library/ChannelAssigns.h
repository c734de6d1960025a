#pragma once
// ChannelAssigns: the channel map of a program pass: for each vertex
// component a draw feeds (1 position, 2 colour, 3 normal, 5-12 texture
// coordinates 0-7, 13-28 generic attributes 0-15), the mesh channel it reads
// from, with a mask of the components wanted and one of the channels read.
// Components and channels come from program texts, so anything outside the
// two ranges is ignored.
//
// The record also knows whether it is directly wired: every bound component
// holds its natural channel (position 1, normal 3, colour 2, first texture
// coordinates 5, second 6, tangent 7), so a renderer may bind the mesh's
// streams as they are.

#include <cstdint>

class ChannelAssigns
{
public:
  static constexpr int32_t kComponentCount = 29;

  ChannelAssigns();

  // Maps a mesh channel (ShaderChannel, 0-5) to a vertex component.
  void Bind(int32_t channel, int32_t component);
  // Frees a component; the channel's source bit stays, since another
  // component may still read it.
  void Unbind(int32_t component);
  void Clear();
  bool IsDirectlyWired() const { return m_DirectlyWired; }
  // After the components were copied in whole (a parsed binding block).
  void RecomputeDirectlyWired();
  // The channel that feeds component, -1 for none.
  int32_t GetSourceForTarget(int32_t component) const;
  uint32_t GetTargetMap() const { return m_TargetMap; }
  uint32_t GetSourceMap() const { return m_SourceMap; }
  bool IsEmpty() const { return m_TargetMap == 0; }

private:
  int8_t m_Channels[kComponentCount];
  uint32_t m_TargetMap = 0;
  uint32_t m_SourceMap = 0;
  bool m_DirectlyWired = true;
};

// The channels a texture stage (or a program's texture parameter) i reads
// for its texgen mode: sphere map and the two cube modes read the normal
// (component 3), object linear reads nothing, anything else (none, eye
// linear, -1 for no environment) the first texture coordinates into
// component 5 + i. Stages from 24 on would name components past the last and
// bind nothing.
void BindTextureStageChannels(ChannelAssigns& channels, int32_t stage, int32_t texGen);

// The mesh channel of a name, compared without case with "VERTEX", "NORMAL",
// "COLOR", "TEXCOORD", "TEXCOORD1" and "TANGENT"; -1 for any other name.
int32_t GetShaderChannelFromName(const char* name);
