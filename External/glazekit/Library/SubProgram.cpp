/*
 * Holds one variant's device program together with its parameter sets and passes each draw on to
 * that program with the set of the requested fog mode. Both apply calls do nothing until Create or
 * SetGpuProgram has supplied a program.
 */
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

namespace GlazeKit
{
SubProgram::~SubProgram()
{
  delete m_Program;
}

bool SubProgram::Create(const char* text, ShaderErrors& errors)
{
  SetGpuProgram(GetGfxDevice().CreateGpuProgram(this, text, errors));
  return m_Program != nullptr;
}

void SubProgram::SetGpuProgram(GpuProgram* program)
{
  // Setting the program already held must end here, because the delete below would free the very
  // object that is then stored.
  if (program == m_Program)
    return;
  delete m_Program;
  m_Program = program;
}

GpuProgramParameters& SubProgram::GetParams(int32_t fogMode)
{
  if (!m_DistinctParams || fogMode < 0 || fogMode >= kFogModeCount)
    return m_Params[0];
  return m_Params[fogMode];
}

void SubProgram::ApplyGpuProgram(int32_t fogMode, const PropertySheet* sheet)
{
  if (m_Program == nullptr)
    return;
  GpuProgramParameters& params = GetParams(fogMode);
  // The slack keeps up to 1996 bytes of values on the stack.
  ScratchBuffer values(size_t(params.GetValuesSize()), 3);
  params.PrepareValues(sheet, values.Get(), values.Get(), nullptr, nullptr);
  m_Program->ApplyGpuProgram(params, values.Get());
}

void SubProgram::ApplyPreparedValues(int32_t fogMode, const uint8_t* values)
{
  if (m_Program != nullptr)
    m_Program->ApplyGpuProgram(GetParams(fogMode), values);
}
}
