#pragma once
// IntShader: the run-time form of a parsed shader: its sub-shaders in order,
// for each render path the sub-shader that renders it, the render queue, the
// LOD limit, the default property sheet, and the fallback and dependency
// shaders by name. The shader asset recomputes the active sub-shaders after
// a parse and whenever a LOD changes.
//
// Render paths: 0 vertex-lit, 1 vertex-lit with lightmaps, 2 forward,
// 3 light pre-pass.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GlazeKit
{
class PropertySheet;
class SubShader;

enum RenderPath : int32_t
{
  kRenderPathIndexVertexLit = 0,
  kRenderPathIndexVertexLitLightmapped = 1,
  kRenderPathIndexForward = 2,
  kRenderPathIndexPrePass = 3,
  kRenderPathIndexCount = 4
};

inline constexpr int32_t kDefaultRenderQueue = 2000;

class IntShader
{
public:
  IntShader();
  // Releases the default sheet and deletes the sub-shaders.
  ~IntShader();
  IntShader(const IntShader&) = delete;
  IntShader& operator=(const IntShader&) = delete;

  // Takes ownership.
  void AddSubShader(SubShader* subShader);
  int32_t GetSubShaderCount() const { return int32_t(m_SubShaders.size()); }
  SubShader& GetSubShader(int32_t index) const { return *m_SubShaders[size_t(index)]; }
  // The sub-shader index for a render path, -1 when none.
  int32_t GetActiveSubShaderIndex(int32_t path) const;

  // Recomputes the active sub-shaders, the render queue and the
  // ignore-projector flag.
  void ComputeActiveSubShaders();
  int32_t GetLOD() const { return m_LOD; }
  // -1: the global maximum shader LOD.
  void SetLOD(int32_t lod);
  int32_t GetQueue() const { return m_Queue; }
  bool GetIgnoreProjector() const { return m_IgnoreProjector; }

  // Takes over the caller's reference.
  void SetDefaultProperties(PropertySheet* sheet);
  PropertySheet* GetDefaultProperties() const { return m_DefaultSheet; }
  // A new sheet (one reference, the caller's) copied from the defaults.
  PropertySheet* MakeProperties() const;

  // With firstOnly, the first sub-shader's value of the tag; otherwise the
  // value in the first sub-shader that has it; -1 when none.
  int32_t GetTag(int32_t key, bool firstOnly) const;

  const std::string& GetFallbackName() const { return m_FallbackName; }
  void SetFallbackName(const std::string& name) { m_FallbackName = name; }
  void AddDependency(const std::string& name, const std::string& shaderName) { m_Dependencies.emplace_back(name, shaderName); }
  // The shader name of the dependency called name (exact), or null.
  const std::string* GetDependency(const std::string& name) const;
  void AddResolvedShader(int32_t instanceId) { m_ResolvedShaders.push_back(instanceId); }
  const std::vector<int32_t>& GetResolvedShaders() const { return m_ResolvedShaders; }

  // Appends copies of the fallback shader's sub-shaders (found by name,
  // which may parse it); logs when it is not found.
  void ResolveFallback();
  // Notes the dependency shaders found by name (logs the missing ones),
  // then drops the sub-shaders that cannot run.
  void ResolveDependencies();
  // What dependency resolution ends with: drops, from the last to the first,
  // every sub-shader that cannot run with the default sheet, then lets the
  // rest compute their channels.
  void RemoveUnsupportedSubShaders();

private:
  std::vector<SubShader*> m_SubShaders;
  int32_t m_Active[kRenderPathIndexCount];
  int32_t m_Queue = kDefaultRenderQueue;
  int32_t m_LOD = -1;
  bool m_IgnoreProjector = false;
  PropertySheet* m_DefaultSheet = nullptr;
  std::string m_FallbackName;
  std::vector<std::pair<std::string, std::string>> m_Dependencies;
  std::vector<int32_t> m_ResolvedShaders;
};

// How the library finds another shader by name (fallbacks, UsePass): its
// parsed form and instance id, or null with the id 0. The shader asset code
// installs the finder; until then nothing is found.
typedef IntShader* (*ParsedShaderFinder)(const std::string& name, int32_t* outInstanceId);
void SetParsedShaderFinder(ParsedShaderFinder finder);
IntShader* FindParsedShader(const std::string& name, int32_t* outInstanceId);

// The LOD limit of every shader whose own LOD is -1; starts at the largest int.
int32_t GetGlobalMaximumShaderLOD();
void SetGlobalMaximumShaderLOD(int32_t lod);

// A QUEUE tag value: a queue name (Background 1000, Geometry 2000, AlphaTest
// 2450, Transparent 3000, Overlay 4000, any case) alone or followed by a
// signed decimal offset. False when it names no queue.
bool ParseRenderQueue(const char* text, int32_t& outQueue);
}
