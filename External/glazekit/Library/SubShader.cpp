/*
 * Keeps a counted list of passes and derives from it what a shader needs to choose a sub-shader:
 * the render paths served, the mesh channels read and whether the device can run it. Each entry in
 * the pass list owns one reference, released on removal or destruction. Validation can shorten the
 * list, so paths and channels computed before it still describe the passes it removed.
 */
#include "External/glazekit/Library/SubShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/Program.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace GlazeKit
{
namespace
{
  bool UsesShadowKeywords(const Program* program)
  {
    return program != nullptr && program->UsesShadowKeywords();
  }

  // Shadow passes are judged on their own: a sub-shader keeps them even
  // when they cannot run here.
  bool IsShadowPass(int32_t lightModeValue)
  {
    static const int32_t caster = GetTagID("SHADOWCASTER");
    static const int32_t collector = GetTagID("SHADOWCOLLECTOR");
    return lightModeValue != -1 && (lightModeValue == caster || lightModeValue == collector);
  }

  int32_t LightModeTag()
  {
    static const int32_t tag = GetTagID("LIGHTMODE");
    return tag;
  }
}

SubShader::SubShader(const SubShader& other)
  : m_Passes(other.m_Passes), m_PassCount(other.m_PassCount), m_Tags(other.m_Tags), m_Channels(other.m_Channels),
    m_LOD(other.m_LOD)
{
  for (Pass* pass : m_Passes)
    pass->Retain();
}

SubShader::~SubShader()
{
  for (Pass* pass : m_Passes)
    pass->Release();
}

void SubShader::AddPass(Pass* pass)
{
  if (pass == nullptr)
    return;
  m_Passes.push_back(pass);
  ++m_PassCount;
}

void SubShader::InsertPassFront(Pass* pass)
{
  if (pass == nullptr)
    return;
  // The caller keeps its own reference here, unlike in AddPass, so the list has to take one of its
  // own for the destructor to release.
  pass->Retain();
  m_Passes.insert(m_Passes.begin(), pass);
  ++m_PassCount;
}

void SubShader::RemovePass(size_t index)
{
  m_Passes[index]->Release();
  m_Passes.erase(m_Passes.begin() + std::ptrdiff_t(index));
  --m_PassCount;
}

void SubShader::ComputeRenderPaths()
{
  m_RenderPaths = 0;
  m_HasForwardAdd = false;
  m_ForwardAddUsesShadows = false;
  bool hasAlwaysPass = false;
  for (Pass* pass : m_Passes)
  {
    switch (pass->ComputeLightMode())
    {
    case kLightModeAlways: hasAlwaysPass = true; break;
    case kLightModeVertex: m_RenderPaths |= kRenderPathVertexLit; break;
    case kLightModeForwardBase: m_RenderPaths |= kRenderPathForward; break;
    case kLightModeVertexLM:
    case kLightModeVertexLMRGBM: m_RenderPaths |= kRenderPathVertexLitLightmapped; break;
    case kLightModePrePassBase:
    case kLightModePrePassFinal: m_RenderPaths |= kRenderPathPrePass; break;
    case kLightModeForwardAdd:
      m_HasForwardAdd = true;
      m_ForwardAddUsesShadows = m_ForwardAddUsesShadows || UsesShadowKeywords(pass->GetState().GetVertexProgram()) ||
                                UsesShadowKeywords(pass->GetState().GetFragmentProgram());
      break;
    default: break;
    }
  }
  // Passes marked as always drawn decide the paths only when no other pass set one: alone they
  // give 1 | 4 = 5, while next to a forward base pass the result stays 4.
  if (m_RenderPaths == 0 && hasAlwaysPass)
    m_RenderPaths = kRenderPathVertexLit | kRenderPathForward;
}

void SubShader::ComputeChannels(const PropertySheet* sheet)
{
  m_Channels = 0;
  for (Pass* pass : m_Passes)
    m_Channels |= pass->ComputeChannels(sheet);
}

bool SubShader::ValidatePasses(const PropertySheet* sheet)
{
  static const int32_t vertexLMRGBM = GetTagID("VertexLMRGBM");
  const bool fixedFunction = GetGraphicsCaps().hasFixedFunction;
  bool removed = false;
  size_t i = 0;
  while (i < m_Passes.size())
  {
    Pass* pass = m_Passes[i];
    if (pass->CanRun(sheet))
    {
      ++i;
      continue;
    }
    const int32_t lightMode = pass->GetTag(LightModeTag());
    if (IsShadowPass(lightMode))
    {
      // The pass stays in the list and only the count drops, so GetPasses still returns it. The
      // index moves on because nothing was erased.
      --m_PassCount;
      ++i;
      continue;
    }
    if (fixedFunction)
    {
      // With fixed function, one pass that cannot run rules out the whole sub-shader, except for a
      // VertexLMRGBM pass, which is dropped without marking the sub-shader as reduced.
      if (lightMode != vertexLMRGBM)
        return false;
      RemovePass(i);
      continue;
    }
    // The index stays where it is, since erasing moves the next pass into this slot.
    RemovePass(i);
    removed = true;
  }
  if (!removed)
    return true;
  if (m_Passes.empty())
    return false;
  // Once a pass was removed here, the sub-shader is usable only if what remains consists of shadow
  // passes; a single other pass makes it fail.
  for (Pass* pass : m_Passes)
    if (!IsShadowPass(pass->GetTag(LightModeTag())))
      return false;
  m_ShadowOnly = true;
  return true;
}
}
