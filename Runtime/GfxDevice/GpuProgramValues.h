#pragma once
// Shared by the devices that resolve program values on the calling thread:
// each stage's values are gathered from the property sheet into a scratch
// buffer (on the stack below 2000 bytes) and handed to
// SetGpuProgramsResolved; the texture stages of combiners, resolved the same
// way for SetTextureCombinersResolved; and the copy of a material property block that a
// device keeps for its next draw.

#include <cstring>
#include <vector>
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"

// paramsOf(subProgram) gives the parameter set the stage draws with.
template<class ParamsOf>
void ResolveAndSetGpuPrograms(GfxDevice& device, GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                              const GlazeKit::PropertySheet* props, ParamsOf paramsOf)
{
  GlazeKit::SubProgram* const stages[2] = {vertex, fragment};
  size_t sizes[2] = {0, 0};
  for (int32_t i = 0; i < 2; ++i)
    if (stages[i] != nullptr)
      sizes[i] = size_t(paramsOf(*stages[i]).GetValuesSize());
  ScratchBuffer vertexValues(sizes[0], 3), fragmentValues(sizes[1], 3);
  uint8_t* const buffers[2] = {vertexValues.Get(), fragmentValues.Get()};
  for (int32_t i = 0; i < 2; ++i)
    if (stages[i] != nullptr)
      paramsOf(*stages[i]).PrepareValues(props, buffers[i], buffers[i], nullptr, nullptr);
  device.SetGpuProgramsResolved(vertex, fragment, vertex != nullptr ? buffers[0] : nullptr,
                                fragment != nullptr ? buffers[1] : nullptr);
}

// The first count stages' texture records and constant colours from props.
inline void ResolveAndSetTextureCombiners(GfxDevice& device, TextureCombiners* combiners, int32_t count,
                                          const GlazeKit::TextureStage* stages, const GlazeKit::PropertySheet* props)
{
  const size_t n = size_t(count > 0 ? count : 0);
  ScratchBuffer records(sizeof(GlazeKit::TexEnvData) * n, 0);
  ScratchBuffer colors(sizeof(Vector4f) * n, 0);
  for (size_t i = 0; i < n; ++i)
  {
    GlazeKit::TexEnvData data{};
    stages[i].texture.PrepareTexEnvData(props, data);
    std::memcpy(records.Get() + i * sizeof(data), &data, sizeof(data));
    const Vector4f color = stages[i].constantColor.Resolve(props);
    std::memcpy(colors.Get() + i * sizeof(color), &color, sizeof(color));
  }
  device.SetTextureCombinersResolved(combiners, reinterpret_cast<const GlazeKit::TexEnvData*>(records.Get()),
                                     reinterpret_cast<const Vector4f*>(colors.Get()));
}

inline void CopyPropertyBlock(const MaterialPropertyBlock& block, std::vector<MaterialPropertyBlock::Property>& properties,
                              std::vector<float>& values)
{
  properties.assign(block.GetProperties().begin(), block.GetProperties().end());
  values.assign(block.GetValues().begin(), block.GetValues().end());
}

// Calls use(property, name, values) for each entry of a kept block whose
// values lie inside the kept values (the records come from scripts).
template<class Use>
void ForEachPropertyBlockEntry(const std::vector<MaterialPropertyBlock::Property>& properties,
                               const std::vector<float>& values, Use use)
{
  for (const MaterialPropertyBlock::Property& property : properties)
  {
    const size_t count = size_t(property.rows) * property.cols;
    if (property.offset < 0 || size_t(property.offset) + count > values.size())
      continue;
    use(property, FastPropertyName(property.nameIndex), values.data() + property.offset);
  }
}
