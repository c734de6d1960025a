#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"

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
}
