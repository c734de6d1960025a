/*
 * Mixes synchronously on request, with no device or thread of its own; the source pointer alone
 * decides whether anything is mixed.
 */
#include "Platform/AudioKit/RenderToMemoryOutput.h"

namespace AudioKit
{

Result RenderToMemoryOutput::Open(int driver, const OutputFormat& format, MixSource* source)
{
  if (driver < 0 || driver >= m_DriverCount)
    return ERR_OUTPUT_NODRIVERS;
  m_Format = format;
  m_Source = source;
  return OK;
}

void RenderToMemoryOutput::Close()
{
  m_Source = nullptr;
}

bool RenderToMemoryOutput::TakeDeviceListChanged()
{
  bool changed = m_DeviceListChanged;
  m_DeviceListChanged = false;
  return changed;
}

const std::vector<float>& RenderToMemoryOutput::renderFrames(uint32_t frames)
{
  // Refilled with silence first, so a closed output returns zeros; 256 stereo frames give 512
  // floats.
  m_Buffer.assign(size_t(frames) * size_t(m_Format.channels), 0.0f);
  if (m_Source != nullptr && frames > 0)
    m_Source->MixInto(m_Buffer.data(), frames);
  return m_Buffer;
}

} // namespace AudioKit
