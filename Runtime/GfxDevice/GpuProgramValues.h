#pragma once
// Shared by the devices that resolve program values on the calling thread:
// each stage's values are gathered from the property sheet into a scratch
// buffer (on the stack below 2000 bytes) and handed to
// SetGpuProgramsResolved; and the copy of a material property block that a
// device keeps for its next draw.

#include <vector>
#include "External/glazekit/Library/SubProgram.h"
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
