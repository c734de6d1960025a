/*
 * Keeps the variants and their keyword masks in two parallel arrays and finds the best one for a
 * keyword set in steps of rising cost: the last choice, the exact table, the partial slots, and at
 * last a score of every mask. AddSubProgram fills the arrays and the exact table and empties the
 * other caches, while ChooseSubProgram refills them. Just the reference count is atomic, so adding
 * and choosing on one program must not overlap between threads.
 */
#include "External/glazekit/Library/Program.h"
#include <algorithm>
#include <bit>
#include <climits>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace GlazeKit
{
namespace
{
  // The parser's count sizes only the first allocation; a larger program still grows.
  constexpr int32_t kMaxReservedVariants = 1024;

  ShaderKeywordSet ShadowKeywordMask()
  {
    // Looked up once, on the first call, as a function-local static; later calls return the stored
    // mask.
    static const ShaderKeywordSet mask = ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_DEPTH")) |
                                         ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_CUBE")) |
                                         ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_SCREEN"));
    return mask;
  }
}

int32_t ScoreKeywordMatch(ShaderKeywordSet mask, ShaderKeywordSet enabled)
{
  // With mask 0111 and enabled 0011 the score is 2 - 16 = -14, so a variant with no keywords,
  // scoring 0, beats it. The penalty is not absolute: 17 matches and one missing keyword give 1.
  return std::popcount(mask & enabled) - 16 * std::popcount(mask & ~enabled);
}

namespace
{
  // The index of the first best-scoring mask, -1 for none. Built twice: the
  // x86-64 baseline has no population-count instruction, and scoring every
  // variant is what a change of keywords costs.
  template<class Count>
  int32_t BestScore(const ShaderKeywordSet* masks, size_t count, ShaderKeywordSet enabled, Count popcount)
  {
    int32_t best = -1;
    int32_t bestScore = INT_MIN;
    for (size_t i = 0; i < count; ++i)
    {
      const int32_t score = popcount(masks[i] & enabled) - 16 * popcount(masks[i] & ~enabled);
      // The strict comparison keeps the earliest of equal scores. Starting from INT_MIN lets the
      // first mask win however low it scores.
      if (score > bestScore)
      {
        bestScore = score;
        best = int32_t(i);
      }
    }
    return best;
  }

  int32_t BestScorePortable(const ShaderKeywordSet* masks, size_t count, ShaderKeywordSet enabled)
  {
    return BestScore(masks, count, enabled, [](ShaderKeywordSet v) { return std::popcount(v); });
  }

#if defined(__x86_64__)
  // The attribute allows the instruction inside this function whatever the build's baseline, so it
  // may be called just where the processor has been found to have it.
  __attribute__((target("popcnt"))) int32_t BestScorePopcnt(const ShaderKeywordSet* masks, size_t count,
                                                              ShaderKeywordSet enabled)
  {
    return BestScore(masks, count, enabled, [](ShaderKeywordSet v) { return __builtin_popcountll(v); });
  }
#endif

  typedef int32_t (*BestScoreFunction)(const ShaderKeywordSet*, size_t, ShaderKeywordSet);

  BestScoreFunction ChooseBestScoreFunction()
  {
#if defined(__x86_64__)
    // Fills in the processor data that __builtin_cpu_supports reads, which matters if this runs
    // before the runtime's own constructors have done so.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt"))
      return &BestScorePopcnt;
#endif
    return &BestScorePortable;
  }

  uint32_t ExactSlotHash(ShaderKeywordSet keywords)
  {
    // Callers mask this down to its low bits, which are bits 32 and up of the product. Keyword
    // bits 0 to 31 can all influence those, whereas the lowest bit of the product depends on
    // keyword bit 0 alone.
    return uint32_t((keywords * 0x9E3779B97F4A7C15ull) >> 32);
  }
}

void DestroySubProgram(SubProgram* subProgram)
{
  if (subProgram == nullptr)
    return;
  if (IsGfxDevice())
    GetGfxDevice().DestroySubProgram(subProgram);
  else
    delete subProgram;
}

Program::Program(int32_t variantCount)
  : m_SubPrograms(kMemRenderer), m_Keywords(kMemRenderer), m_Exact(kMemRenderer)
{
  // The clamp comes before the cast, since a negative count would turn into a huge size. A count
  // of -1 reserves nothing and 5000 reserves 1024.
  const size_t reserved = size_t(std::clamp(variantCount, 0, kMaxReservedVariants));
  m_SubPrograms.reserve(reserved);
  m_Keywords.reserve(reserved);
}

Program::~Program()
{
  for (SubProgram* subProgram : m_SubPrograms)
    DestroySubProgram(subProgram);
}

void Program::Release()
{
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes what other threads wrote before their own release visible to the
  // destructor.
  if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

void Program::AddSubProgram(SubProgram* subProgram, ShaderKeywordSet keywords)
{
  if (subProgram == nullptr)
    return;
  m_HasSubPrograms = true;
  const GpuProgram* gpuProgram = subProgram->GetGpuProgram();
  const bool nullDevice = IsGfxDevice() && GetGfxDevice().GetRenderer() == kGfxRendererNull;
  if (!nullDevice && (gpuProgram == nullptr || !gpuProgram->IsSupported()))
  {
    m_SubProgramFailed = true;
    DestroySubProgram(subProgram);
    return;
  }
  m_SubPrograms.push_back(subProgram);
  m_Keywords.push_back(keywords);
  // At most half the table is filled, so a probe is sure to meet an empty slot and end. One
  // variant makes 8 slots, which serve up to four; the fifth needs 10 and rebuilds with 16.
  // Reinserting in index order leaves a repeated mask with its first variant.
  if (m_Exact.size() < 2 * m_Keywords.size())
  {
    const size_t capacity = std::max<size_t>(8, std::bit_ceil(2 * m_Keywords.size()));
    m_Exact.clear();
    m_Exact.resize_initialized(capacity, ExactSlot{0, -1});
    for (size_t i = 0; i < m_Keywords.size(); ++i)
      InsertExact(m_Keywords[i], int32_t(i));
  }
  else
  {
    InsertExact(keywords, int32_t(m_Keywords.size() - 1));
  }
  if ((keywords & ShadowKeywordMask()) != 0)
    m_UsesShadowKeywords = true;
  // A new variant may beat the cached choices.
  m_CachedIndex = -1;
  for (ExactSlot& slot : m_Partial)
    slot.index = -1;
}

int32_t Program::FindExact(ShaderKeywordSet keywords) const
{
  if (m_Exact.empty())
    return -1;
  const size_t mask = m_Exact.size() - 1;
  for (size_t slot = ExactSlotHash(keywords) & mask;; slot = (slot + 1) & mask)
  {
    const ExactSlot& entry = m_Exact[slot];
    // An empty slot holds -1, so this one return serves both for a match and for a mask that is
    // not in the table.
    if (entry.index < 0 || entry.keywords == keywords)
      return entry.index;
  }
}

void Program::InsertExact(ShaderKeywordSet keywords, int32_t index)
{
  const size_t mask = m_Exact.size() - 1;
  for (size_t slot = ExactSlotHash(keywords) & mask;; slot = (slot + 1) & mask)
  {
    ExactSlot& entry = m_Exact[slot];
    // A repeated mask keeps the earlier index, in agreement with the tie rule of BestScore.
    if (entry.index >= 0 && entry.keywords == keywords)
      return;
    if (entry.index < 0)
    {
      entry = ExactSlot{keywords, index};
      return;
    }
  }
}

SubProgram* Program::ChooseSubProgram(ShaderKeywordSet enabled)
{
  static const BestScoreFunction bestScore = ChooseBestScoreFunction();
  // A mask equal to the enabled set scores one point per enabled keyword, and no other mask can
  // reach that, so this shortcut gives the same answer as scoring them all.
  int32_t best = FindExact(enabled);
  if (best < 0 && !m_Keywords.empty())
  {
    // The low two hash bits pick one of four slots, and sets that share a slot displace each
    // other. The index is tested as well as the keywords, because AddSubProgram empties a slot by
    // its index and leaves the old keywords in it.
    ExactSlot& partial = m_Partial[ExactSlotHash(enabled) & (kPartialCacheSize - 1)];
    if (partial.index < 0 || partial.keywords != enabled)
      partial = ExactSlot{enabled, bestScore(m_Keywords.data(), m_Keywords.size(), enabled)};
    best = partial.index;
  }
  m_CachedKeywords = enabled;
  // Without variants this stores -1, which the inline check does not accept as a hit, so each
  // request comes back here and gets null again.
  m_CachedIndex = best;
  return best >= 0 ? m_SubPrograms[size_t(best)] : nullptr;
}

uint32_t Program::GetSourceChannels() const
{
  uint32_t channels = 0;
  for (const SubProgram* subProgram : m_SubPrograms)
    channels |= subProgram->GetChannels().GetSourceMap();
  return channels;
}

void Program::AddTexGenChannels(ChannelAssigns& channels, const PropertySheet* sheet) const
{
  for (SubProgram* subProgram : m_SubPrograms)
  {
    const dynamic_array<GpuProgramParameters::TextureParameter>& textures = subProgram->GetParams(0).GetTextureParams();
    for (size_t i = 0; i < textures.size(); ++i)
    {
      int32_t dimension = -1;
      int32_t texGen = -1;
      GetTexEnvTypeAndTexGen(sheet, textures[i].name, dimension, texGen);
      // The stage is the parameter's position in its own variant, so stage i collects bindings
      // from several variants. A name that finds no environment passes a texGen of -1.
      BindTextureStageChannels(channels, int32_t(std::min<size_t>(i, INT32_MAX)), texGen);
    }
  }
}
}
