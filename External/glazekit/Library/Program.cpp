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
    static const ShaderKeywordSet mask = ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_DEPTH")) |
                                         ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_CUBE")) |
                                         ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_SCREEN"));
    return mask;
  }
}

int32_t ScoreKeywordMatch(ShaderKeywordSet mask, ShaderKeywordSet enabled)
{
  return std::popcount(mask & enabled) - 16 * std::popcount(mask & ~enabled);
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

Program::Program(int32_t variantCount) : m_SubPrograms(kMemRenderer), m_Keywords(kMemRenderer)
{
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
  if ((keywords & ShadowKeywordMask()) != 0)
    m_UsesShadowKeywords = true;
  // A new variant may beat the cached choice.
  m_CachedIndex = -1;
}

SubProgram* Program::ChooseSubProgram(ShaderKeywordSet enabled)
{
  int32_t best = -1;
  int32_t bestScore = INT_MIN;
  const size_t count = m_Keywords.size();
  for (size_t i = 0; i < count; ++i)
  {
    const int32_t score = ScoreKeywordMatch(m_Keywords[i], enabled);
    if (score > bestScore)
    {
      bestScore = score;
      best = int32_t(i);
    }
  }
  m_CachedKeywords = enabled;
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
      BindTextureStageChannels(channels, int32_t(std::min<size_t>(i, INT32_MAX)), texGen);
    }
  }
}
}
