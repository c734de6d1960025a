/*
 * Gives one renderer its own material values for a draw by copying the material's sheet and
 * writing the renderer's property block over it. Apply runs first for each object and decides
 * whether m_Sheet exists; SetPass then picks the copy or the plain material by that pointer alone.
 */
#include "Runtime/Camera/RendererPropertySheet.h"
#include <utility>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Writes a renderer's property block into its own copy of the material's values.
class PropertySheetSetters final : public MaterialPropertyTarget
{
public:
  explicit PropertySheetSetters(GlazeKit::PropertySheet& sheet) : m_Sheet(sheet) {}
  void SetFloat(FastPropertyName name, float value) override { m_Sheet.SetFloat(name, value); }
  void SetColor(FastPropertyName name, const float value[4]) override
  {
    m_Sheet.SetVector(name, Vector4f(value[0], value[1], value[2], value[3]));
  }
  void SetMatrix(FastPropertyName name, const Matrix4x4f& value) override { m_Sheet.SetMatrix(name, value); }

private:
  GlazeKit::PropertySheet& m_Sheet;
};
}

RendererPropertySheet::~RendererPropertySheet()
{
  Release();
}

bool RendererPropertySheet::Apply(const BaseRenderer& renderer, Material& material, BatchRenderer& batch,
                                  GfxDevice& device)
{
  // Comes before the block test, so an object without a block does not draw with the previous
  // object's values.
  Release();
  const MaterialPropertyBlock* block = renderer.GetCustomProperties();
  if (block == nullptr)
    return false;
  batch.Flush();
  // No sub-shader lists the properties it reads yet: the whole block is written.
  m_Names.resize_uninitialized(0);
  for (const MaterialPropertyBlock::Property& property : block->GetProperties())
    m_Names.push_back(property.nameIndex);
  m_Sheet = new GlazeKit::PropertySheet(material.GetProperties());
  PropertySheetSetters setters(*m_Sheet);
  // The copy stays in place whatever this returns, so SetPass uses it even after false.
  return renderer.ApplyCustomProperties(setters, {m_Names.data(), m_Names.size()}, device);
}

const ChannelAssigns* RendererPropertySheet::SetPass(Material& material, Shader* shader, int32_t pass,
                                                     int32_t subShader)
{
  if (m_Sheet == nullptr)
    return material.SetPassWithShader(pass, shader, subShader);
  // This path bypasses the material's own pass set-up, so a missing shader or pass is caught here
  // and gives null.
  if (shader == nullptr || !shader->HasPass(subShader, pass))
    return nullptr;
  return shader->ApplyPass(subShader, pass, m_Sheet);
}

void RendererPropertySheet::Release()
{
  // The member is cleared as the reference is given up, so a second call, such as the
  // destructor's, does nothing.
  if (m_Sheet != nullptr)
    std::exchange(m_Sheet, nullptr)->Release();
}
