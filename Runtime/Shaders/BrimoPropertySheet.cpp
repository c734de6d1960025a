/*
 * Moves property values between a material's saved maps and GlazeKit sheets. InitFromShader and
 * Merge only fill gaps, so a value already saved wins over a default. ApplyTo goes the other way
 * and writes saved values over the live ones, leaving live names without a saved entry alone.
 * Saved colours stay in gamma space; the conversion is made on the way out.
 */
#include "Runtime/Shaders/BrimoPropertySheet.h"

#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"

namespace
{
template<class Map>
void AddMissing(Map& into, const Map& from)
{
  // emplace leaves an existing key untouched, which is what keeps the saved value.
  for (const auto& entry : from)
    into.emplace(entry.first, entry.second);
}

// The ids first: writing a live value may touch the map being walked.
template<class ForEach>
std::vector<int32_t> CollectIds(ForEach forEach)
{
  std::vector<int32_t> ids;
  forEach([&ids](int32_t id, const auto&) { ids.push_back(id); });
  return ids;
}
}

void BrimoPropertySheet::Clear()
{
  m_TexEnvs.clear();
  m_Floats.clear();
  m_Colors.clear();
}

void BrimoPropertySheet::InitFromShader(const GlazeKit::PropertySheet& shaderDefaults)
{
  shaderDefaults.ForEachFloat([this](int32_t id, const float& value) { m_Floats.emplace(FastPropertyName(id), value); });

  // A texture's _ST and _TexelSize vectors belong to the texture, not to the
  // material's colours.
  std::vector<const Vector4f*> companions;
  // Companions are recognised by address, not by name, so this list must be complete before the
  // vectors are walked, and the walk must hand out references to the sheet's own vectors.
  shaderDefaults.ForEachTexEnv([&companions](int32_t, const GlazeKit::TexEnvProperty& record) {
    companions.push_back(record.scaleOffset.own);
    companions.push_back(record.texelSize.own);
  });
  shaderDefaults.ForEachVector([this, &companions](int32_t id, const Vector4f& value) {
    for (const Vector4f* companion : companions)
      if (companion == &value)
        return;
    m_Colors.emplace(FastPropertyName(id), ColorRGBAf(value.x, value.y, value.z, value.w));
  });

  shaderDefaults.ForEachTexEnv([this](int32_t id, const GlazeKit::TexEnvProperty& record) {
    const FastPropertyName name(id);
    if (m_TexEnvs.find(name) != m_TexEnvs.end())
      return;
    // Column-major: m00, m11 scale and m03, m13 offset.
    const float* matrix = record.texEnv.GetMatrix();
    // Only scale and offset are taken from the default; the texture reference, pivot and rotation
    // keep the values of a new BrimoTexEnv.
    BrimoTexEnv env;
    env.m_Scale = Vector2f(matrix[0], matrix[5]);
    env.m_Offset = Vector2f(matrix[12], matrix[13]);
    m_TexEnvs.emplace(name, env);
  });
}

void BrimoPropertySheet::Merge(const BrimoPropertySheet& other)
{
  AddMissing(m_TexEnvs, other.m_TexEnvs);
  AddMissing(m_Floats, other.m_Floats);
  AddMissing(m_Colors, other.m_Colors);
}

void BrimoPropertySheet::ApplyTo(GlazeKit::PropertySheet& live) const
{
  for (int32_t id : CollectIds([&live](auto f) { live.ForEachFloat(f); }))
  {
    auto saved = m_Floats.find(FastPropertyName(id));
    if (saved != m_Floats.end())
      live.SetFloat(FastPropertyName(id), saved->second);
  }

  const bool linear = GetActiveColorSpace() == kLinearColorSpace;
  for (int32_t id : CollectIds([&live](auto f) { live.ForEachVector(f); }))
  {
    auto saved = m_Colors.find(FastPropertyName(id));
    if (saved == m_Colors.end())
      continue;
    // A copy is converted, so applying the sheet again starts from the same gamma value instead of
    // linearising twice.
    ColorRGBAf color = saved->second;
    if (linear && live.IsColorProperty(FastPropertyName(id)))
      color = GammaToLinearSpace(color);
    live.SetVector(FastPropertyName(id), Vector4f(color.r, color.g, color.b, color.a));
  }

  for (int32_t id : CollectIds([&live](auto f) { live.ForEachTexEnv(f); }))
  {
    // A saved entry overwrites the texture and its whole placement together, including the pivot
    // and rotation that are never stored.
    auto saved = m_TexEnvs.find(FastPropertyName(id));
    if (saved == m_TexEnvs.end())
      continue;
    const BrimoTexEnv& env = saved->second;
    // A reference to anything but a texture counts as none.
    live.SetTextureWithPlacement(FastPropertyName(id), env.m_Texture.Dereference(), env.m_Scale.x, env.m_Scale.y,
                                 env.m_Offset.x, env.m_Offset.y, env.m_Pivot.x, env.m_Pivot.y, env.m_Rotation);
  }
}
