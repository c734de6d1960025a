#pragma once
// SubShader: one alternative way of rendering a shader: its passes (each
// reference holds one count of the pass), the number of them used for
// rendering, its tags and LOD, the mesh channels its passes read and the
// render paths its passes' light modes serve. A shader keeps the sub-shaders
// that can run on the device and uses the first that fits each path.

#include <cstdint>
#include <vector>
#include "External/glazekit/Library/ShaderTags.h"

namespace GlazeKit
{
class Pass;
class PropertySheet;

enum RenderPathBits : int32_t
{
  kRenderPathVertexLit = 1,
  kRenderPathVertexLitLightmapped = 2,
  kRenderPathForward = 4,
  kRenderPathPrePass = 8
};

class SubShader
{
public:
  SubShader() = default;
  // The fallback copy: shares every pass, keeps pass count, tags, channels
  // and LOD; the render paths are computed again.
  SubShader(const SubShader& other);
  SubShader& operator=(const SubShader&) = delete;
  // Releases every pass.
  ~SubShader();

  // Appends a pass, taking over the caller's reference, and counts it.
  void AddPass(Pass* pass);
  // Puts a pass in front with one more reference and counts it.
  void InsertPassFront(Pass* pass);

  int32_t GetPassCount() const { return m_PassCount; }
  // Every held pass, also those ValidatePasses left outside the count.
  const std::vector<Pass*>& GetPasses() const { return m_Passes; }
  Pass* GetPass(int32_t index) const { return m_Passes[size_t(index)]; }
  TagMap& GetTags() { return m_Tags; }
  const TagMap& GetTags() const { return m_Tags; }
  int32_t GetTag(int32_t key) const { return FindTag(m_Tags, key); }
  int32_t GetLOD() const { return m_LOD; }
  void SetLOD(int32_t lod) { m_LOD = lod; }
  uint32_t GetChannels() const { return m_Channels; }
  int32_t GetRenderPaths() const { return m_RenderPaths; }
  bool HasForwardAdd() const { return m_HasForwardAdd; }
  bool ForwardAddUsesShadows() const { return m_ForwardAddUsesShadows; }
  bool IsShadowOnly() const { return m_ShadowOnly; }

  // From the passes' light modes.
  void ComputeRenderPaths();
  // The OR of the channels every pass reads.
  void ComputeChannels(const PropertySheet* sheet);
  // Drops or discounts the passes that cannot run; false when the
  // sub-shader cannot be used.
  bool ValidatePasses(const PropertySheet* sheet);

private:
  void RemovePass(size_t index);

  std::vector<Pass*> m_Passes;
  int32_t m_PassCount = 0;
  TagMap m_Tags;
  uint32_t m_Channels = 0;
  int32_t m_LOD = 0;
  int32_t m_RenderPaths = 0;
  bool m_HasForwardAdd = false;
  bool m_ForwardAddUsesShadows = false;
  bool m_ShadowOnly = false;
};
}
