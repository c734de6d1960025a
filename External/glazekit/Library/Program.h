#pragma once
// Program: the compiled variants of one vertex or fragment program of a pass,
// each tagged with the shader keywords it was compiled for. Applying a pass
// picks the variant that best fits the keywords enabled at that moment:
// every enabled keyword the variant uses counts one, every keyword it needs
// that is not enabled costs sixteen, and the earlier variant wins a tie. The
// last choice is cached, so repeated draws with unchanged keywords compare
// two 64-bit values. A variant compiled for exactly the enabled keywords
// always has the best possible score, so a small hash table of exact masks
// answers most changes of keywords without scoring every variant; a few
// recent partial matches are remembered as well, since draws alternate
// between a handful of keyword sets.
//
// A variant the device cannot run is dropped and makes the whole program
// unsupported (the null device keeps every variant). Programs are shared by
// reference; the count is atomic because programs are released wherever
// passes are.

#include <atomic>
#include <cstdint>
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/dynamic_array.h"

class ChannelAssigns;

namespace GlazeKit
{
class PropertySheet;
class SubProgram;

class Program
{
public:
  // variantCount: how many variants the parser read (a capacity hint).
  explicit Program(int32_t variantCount);

  void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the program with the last reference.
  void Release();
  int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

  // Takes ownership of subProgram (null is ignored): kept when its device
  // program is supported or the device is the null device, else destroyed.
  void AddSubProgram(SubProgram* subProgram, ShaderKeywordSet keywords);
  // Some variant was given and none failed.
  bool IsSupported() const { return m_HasSubPrograms && !m_SubProgramFailed; }

  // The variant for the globally enabled keywords, or null when there is none.
  SubProgram* GetMatchingSubProgram() { return GetMatchingSubProgram(GetEnabledShaderKeywords()); }
  SubProgram* GetMatchingSubProgram(ShaderKeywordSet enabled)
  {
    if (m_CachedIndex >= 0 && m_CachedKeywords == enabled)
      return m_SubPrograms[size_t(m_CachedIndex)];
    return ChooseSubProgram(enabled);
  }

  // The mesh channels any variant reads.
  uint32_t GetSourceChannels() const;
  // For a fragment program drawn without a vertex program: each texture
  // parameter i of every variant binds channels as fixed-function stage i.
  void AddTexGenChannels(ChannelAssigns& channels, const PropertySheet* sheet) const;
  // Some variant is compiled for a shadow keyword (SHADOWS_DEPTH,
  // SHADOWS_CUBE, SHADOWS_SCREEN).
  bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }

  int32_t GetSubProgramCount() const { return int32_t(m_SubPrograms.size()); }
  SubProgram* GetSubProgram(int32_t index) const { return m_SubPrograms[size_t(index)]; }
  ShaderKeywordSet GetSubProgramKeywords(int32_t index) const { return m_Keywords[size_t(index)]; }

protected:
  // Hands every variant to the device, which forgets it if bound.
  virtual ~Program();

private:
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  SubProgram* ChooseSubProgram(ShaderKeywordSet enabled);
  int32_t FindExact(ShaderKeywordSet keywords) const;
  void InsertExact(ShaderKeywordSet keywords, int32_t index);

  struct ExactSlot
  {
    ShaderKeywordSet keywords;
    int32_t index;  // -1: empty
  };
  static constexpr int32_t kPartialCacheSize = 4;

  std::atomic<int32_t> m_RefCount{1};
  dynamic_array<SubProgram*> m_SubPrograms;
  dynamic_array<ShaderKeywordSet> m_Keywords;
  // Open addressing, a power of two at least twice the variant count; the
  // first variant of a mask holds its slot.
  dynamic_array<ExactSlot> m_Exact;
  // Keyword sets no variant matches exactly, by hash; index -1: empty.
  ExactSlot m_Partial[kPartialCacheSize] = {{0, -1}, {0, -1}, {0, -1}, {0, -1}};
  ShaderKeywordSet m_CachedKeywords = 0;
  int32_t m_CachedIndex = -1;
  bool m_HasSubPrograms = false;
  bool m_SubProgramFailed = false;
  bool m_UsesShadowKeywords = false;
};

// The variant score of mask against the enabled keywords.
int32_t ScoreKeywordMatch(ShaderKeywordSet mask, ShaderKeywordSet enabled);

// Hands a sub-program to the current device for destruction (deletes it when
// no device exists).
void DestroySubProgram(SubProgram* subProgram);
}
