#pragma once
// The Direct3D 11 device (renderer 2), a partial back end chosen only by
// -force-d3d11: clearing, the viewport, the world, view and projection
// matrices, blend, depth and raster state objects (each description made
// once), vertex and pixel shaders from compiled program text, static
// indexed meshes with cached input layouts, and the built-in matrices of the
// bound vertex program written into constant buffer 1 before each draw.
// Everything else of the device interface is the null device's: fixed
// function, textures, render textures, lights, fog, immediate mode. What
// would hand out memory or pixels it does not have refuses instead
// (screenshots and read-back fail, the dynamic buffer gives no chunk).

#include <cstdint>
#include <unordered_map>
#include <utility>
#include "Platform/Direct3D11/D3D11Api.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/TransformState.h"

class DynamicVBOD3D11;

// Initialises Direct3D 11, fills and logs the capabilities and constructs the
// device; null (the reason logged) when Direct3D 11 is missing.
GfxDevice* CreateD3D11GfxDevice();

class GfxDeviceD3D11 final : public NullGfxDevice
{
public:
  GfxDeviceD3D11();
  ~GfxDeviceD3D11() override;

  void InvalidateState() override;
  void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
  const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
  const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
  const DeviceStencilState* CreateStencilState(const GfxStencilState&) override { return nullptr; }
  const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
  void SetDepthState(const DeviceDepthState* state) override;

  void SetWorldMatrix(const float matrix[16]) override;
  void SetViewMatrix(const float matrix[16]) override;
  void SetProjectionMatrix(const float matrix[16], bool unused) override;
  void GetWorldViewMatrix(float outMatrix[16]) const override;
  const float* GetWorldMatrix() const override { return m_Transform.worldMatrix.GetPtr(); }
  const float* GetViewMatrix() const override { return m_Transform.viewMatrix.GetPtr(); }
  const float* GetProjectionMatrix() const override { return m_Transform.projectionMatrix.GetPtr(); }
  const float* GetDeviceProjectionMatrix() const override { return m_DeviceProjection.GetPtr(); }
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void GetViewport(int32_t outPort[4]) const override;

  void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                      const GlazeKit::PropertySheet* props) override;
  VBO* CreateVBO() override;
  DynamicVBO& GetDynamicVBO() override;
  void PresentFrame() override;
  void BeforeDrawCall(bool immediateMode) override;
  void* GetNativeDevicePointer() override { return m_NativeDevice; }
  bool CaptureScreenshot(int32_t, int32_t, int32_t, int32_t, uint8_t*) override { return false; }
  bool ReadbackImage(ImageReference&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }

  // The input layout for the channels of mask against vertex shader code,
  // made on first use; null without code or when the device refuses it.
  ID3D11InputLayout* GetInputLayout(uint32_t channelMask, const void* code, size_t codeSize);
  // Releases the layouts made against code (its program is going away).
  void ForgetInputLayouts(const void* code);
  // Constant buffer index (0, 1 or 2; 0 and 256 bytes are never used), made on first use.
  ID3D11Buffer* GetConstantBuffer(int32_t index);

private:
  // Whole-record keys: the descriptions are plain data compared bytewise.
  template <class Desc>
  struct RecordHash
  {
    size_t operator()(const Desc& desc) const;
  };
  template <class Desc>
  struct RecordEqual
  {
    bool operator()(const Desc& a, const Desc& b) const { return StatesEqual(a, b); }
  };
  template <class Desc, class Api>
  using StateMap = std::unordered_map<Desc, Api*, RecordHash<Desc>, RecordEqual<Desc>>;
  struct LayoutKeyHash
  {
    size_t operator()(const std::pair<uint32_t, const void*>& key) const;
  };

  TransformState m_Transform;
  Matrix4x4f m_DeviceProjection;
  int32_t m_Viewport[4] = {0, 0, 0, 0};
  StateMap<GfxBlendState, ID3D11BlendState> m_BlendStates;
  StateMap<GfxDepthState, ID3D11DepthStencilState> m_DepthStates;
  StateMap<GfxRasterState, ID3D11RasterizerState> m_RasterStates;
  std::unordered_map<std::pair<uint32_t, const void*>, ID3D11InputLayout*, LayoutKeyHash> m_InputLayouts;
  ID3D11Buffer* m_ConstantBuffers[3] = {};
  DynamicVBOD3D11* m_DynamicVBO = nullptr;
  ID3D11Device* m_NativeDevice = nullptr;
};

// The Direct3D 11 device while one exists, else null.
GfxDeviceD3D11* GetCurrentGfxDeviceD3D11();
