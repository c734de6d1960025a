#pragma once
// Keeps the device's world, view and projection matrices across GUI drawing
// that loads its own (style text, screen elements) and puts them back.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

class GUIDeviceMatrices
{
public:
  explicit GUIDeviceMatrices(GfxDevice& device)
      : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
        m_Projection(device.GetProjectionMatrix())
  {
  }
  ~GUIDeviceMatrices()
  {
    m_Device.SetProjectionMatrix(m_Projection.GetPtr(), false);
    m_Device.SetViewMatrix(m_View.GetPtr());
    m_Device.SetWorldMatrix(m_World.GetPtr());
  }
  GUIDeviceMatrices(const GUIDeviceMatrices&) = delete;
  GUIDeviceMatrices& operator=(const GUIDeviceMatrices&) = delete;

private:
  GfxDevice& m_Device;
  Matrix4x4f m_World;
  Matrix4x4f m_View;
  Matrix4x4f m_Projection;
};
