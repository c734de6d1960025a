/*
 * Implements the graphics device over the Direct3D 11 context, turning engine state into API
 * objects and feeding matrices to shaders. Blend, depth, raster and input-layout objects are made
 * on first request and kept in maps that own them, null results included. The matrix setters
 * record values, and BeforeDrawCall uploads the resulting matrices at the offsets supplied by the
 * vertex program that SetGpuPrograms selected. CreateD3D11GfxDevice has to start the context
 * before the device object is constructed, and the destructor shuts that context down last.
 */
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include <cstring>
#include <iterator>
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/DeviceTableLookup.h"
#include "Runtime/GfxDevice/GpuProgramValueSizes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"
#include "Runtime/Misc/NativePlugins.h"

namespace
{
// Not an owning pointer: the constructor sets it and the destructor clears it.
GfxDeviceD3D11* gCurrentDevice = nullptr;

// Bytes per buffer; 0 marks an index that GetConstantBuffer refuses. Direct3D 11 wants constant
// buffer sizes in multiples of 16, so a new size must keep to that.
constexpr UINT kConstantBufferSizes[3] = {0, 1024, 256};
constexpr int32_t kBuiltinsBuffer = 1;

// BlendMode to the API's factors, for colour and for alpha (where colour
// factors become their alpha counterparts).
constexpr D3D11_BLEND kColorBlend[kBlendCount] = {
  D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,           D3D11_BLEND_DEST_COLOR,    D3D11_BLEND_SRC_COLOR,
  D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_DEST_ALPHA,
  D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_INV_SRC_ALPHA};
// Same order as kColorBlend. Direct3D 11 rejects colour factors in the alpha fields, so entry 2 is
// DEST_ALPHA here where the colour table has DEST_COLOR.
constexpr D3D11_BLEND kAlphaBlend[kBlendCount] = {
  D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,           D3D11_BLEND_DEST_ALPHA,    D3D11_BLEND_SRC_ALPHA,
  D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
  D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_INV_SRC_ALPHA};
// Indexed by the depth function of GfxDepthState, so the order must follow that enumeration.
constexpr D3D11_COMPARISON_FUNC kCompare[kFuncCount] = {
  D3D11_COMPARISON_ALWAYS,  D3D11_COMPARISON_NEVER,     D3D11_COMPARISON_LESS,
  D3D11_COMPARISON_EQUAL,   D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_GREATER,
  D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_ALWAYS};
constexpr D3D11_CULL_MODE kCull[3] = {D3D11_CULL_NONE, D3D11_CULL_FRONT, D3D11_CULL_BACK};

// Semantic, index, format and size of each channel, in channel order.
struct ChannelElementD3D11
{
  const char* semantic;
  UINT index;
  DXGI_FORMAT format;
  UINT size;
};
// Each size must equal the byte width of its format, because GetInputLayout adds the sizes up to
// place the next channel: three 32-bit floats make 12.
constexpr ChannelElementD3D11 kChannelElementsD3D11[kShaderChannelCount] = {
  {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12}, {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12},
  {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 4},      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 8},
  {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 8},     {"TANGENT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 16}};

// Null entries stand for creations that failed and have nothing to release. Clearing the map
// afterwards keeps released pointers from being found again.
template <class T>
void ReleaseAll(T& map)
{
  for (auto& entry : map)
    if (entry.second != nullptr)
      entry.second->Release();
  map.clear();
}

size_t HashBytes(const void* data, size_t size)
{
  // FNV-1a: the records are a few dozen bytes.
  uint64_t hash = 1469598103934665603ull;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  return size_t(hash);
}
}

// Hashes the whole memory of the record, padding included, so two records meant to be the same key
// must match in every byte.
template <class Desc>
size_t GfxDeviceD3D11::RecordHash<Desc>::operator()(const Desc& desc) const
{
  return HashBytes(&desc, sizeof(desc));
}

// The multiplication spreads the small channel mask over the whole word before it is mixed with
// the code address, so masks that differ in one bit do not give nearly equal hashes.
size_t GfxDeviceD3D11::LayoutKeyHash::operator()(const std::pair<uint32_t, const void*>& key) const
{
  return std::hash<const void*>()(key.second) ^ (size_t(key.first) * 0x9E3779B97F4A7C15ull);
}

// Returns null when the context cannot be started; InitializeD3D11 has then already released its
// partial work, so the caller has nothing to undo.
GfxDevice* CreateD3D11GfxDevice()
{
  if (!InitializeD3D11())
    return nullptr;
  GraphicsCaps& caps = GetGraphicsCaps();
  // Reset first, so that fields FillD3D11Caps does not set keep no value from an earlier back end.
  caps = GraphicsCaps();
  FillD3D11Caps(caps, GetD3D11Device()->GetFeatureLevel(), GetD3D11AdapterDesc());
  LogD3D11Caps(caps);
  return BRIMO_NEW(GfxDeviceD3D11, kMemRenderer)();
}

GfxDeviceD3D11* GetCurrentGfxDeviceD3D11()
{
  return gCurrentDevice;
}

GfxDeviceD3D11::GfxDeviceD3D11()
{
  InvalidateState();
  ResetFrameStats();
  m_Renderer = kGfxRendererD3D11;
  m_UsesOpenGLTextureCoords = false;
  m_UsesHalfTexelOffset = false;
  m_MaxBufferedFrames = -1;
  m_NotifyPluginsOfShutdown = false;
  // Borrowed without a reference: the context record owns the device, and it lives until
  // ShutdownD3D11.
  m_NativeDevice = GetD3D11Device();
  RegisterD3D11GpuProgramMakers(true);
  gCurrentDevice = this;
}

GfxDeviceD3D11::~GfxDeviceD3D11()
{
  // Plugins are told while the native device still exists, so they can still let go of what they
  // made with it.
  NotifyPluginsGraphicsDeviceEvent(m_NativeDevice, kGfxRendererD3D11, kPluginDeviceShutdown);
  gCurrentDevice = nullptr;
  RegisterD3D11GpuProgramMakers(false);
  if (m_DynamicVBO != nullptr)
    BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  m_DynamicVBO = nullptr;
  ReleaseAll(m_BlendStates);
  ReleaseAll(m_DepthStates);
  ReleaseAll(m_RasterStates);
  ReleaseAll(m_InputLayouts);
  for (ID3D11Buffer*& buffer : m_ConstantBuffers)
  {
    if (buffer != nullptr)
      buffer->Release();
    buffer = nullptr;
  }
  // Comes last because the objects released above were made by the device that is given up here.
  ShutdownD3D11();
}

// Resets only the recorded state; no call reaches the Direct3D context. Fog gets an unknown mode
// and -1 values instead of usable defaults, so the record does not look like an ordinary fog
// setting.
void GfxDeviceD3D11::InvalidateState()
{
  m_Transform.worldMatrix.SetIdentity();
  m_Transform.viewMatrix.SetIdentity();
  m_Transform.projectionMatrix.SetIdentity();
  m_Transform.worldViewMatrix.SetIdentity();
  m_DeviceProjection.SetIdentity();
  m_Transform.dirtyFlags = TransformState::kWorldDirty | TransformState::kViewDirty | TransformState::kProjectionDirty;
  m_FogParams.mode = kFogUnknown;
  for (float& channel : m_FogParams.color)
    channel = -1.0f;
  m_FogParams.start = m_FogParams.end = m_FogParams.density = -1.0f;
}

void GfxDeviceD3D11::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  ID3D11DeviceContext* context = GetD3D11DeviceContext();
  if (context == nullptr)
    return;
  // Colour and depth are checked separately, so a missing view or a null colour skips only its own
  // part.
  if ((clearFlags & kGfxClearColor) != 0 && GetD3D11BackBufferView() != nullptr && color != nullptr)
    context->ClearRenderTargetView(GetD3D11BackBufferView(), color);
  // The engine's depth and stencil bits sit one place above the API's: clearFlags 6 becomes 3,
  // which clears both, while clearFlags 1 becomes 0 and leaves the depth view alone.
  const UINT depthFlags = (clearFlags >> 1) & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL);
  if (depthFlags != 0 && GetD3D11DepthView() != nullptr)
    context->ClearDepthStencilView(GetD3D11DepthView(), depthFlags, depth, uint8_t(stencil));
}

// The result is the API object's pointer under an opaque type. The map keeps the reference, so
// callers must not release it, and it stays valid until the device is destroyed.
const DeviceBlendState* GfxDeviceD3D11::CreateBlendState(const GfxBlendState& state)
{
  auto found = m_BlendStates.find(state);
  if (found != m_BlendStates.end())
    return reinterpret_cast<const DeviceBlendState*>(found->second);
  D3D11_BLEND_DESC desc = {};
  desc.AlphaToCoverageEnable = FALSE;
  desc.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  // One and zero replace the target with the source unchanged, which is the same as no blending.
  target.BlendEnable = state.srcBlend == kBlendOne && state.dstBlend == kBlendZero ? FALSE : TRUE;
  target.SrcBlend = LookupOr(kColorBlend, state.srcBlend, D3D11_BLEND_ONE);
  target.DestBlend = LookupOr(kColorBlend, state.dstBlend, D3D11_BLEND_ZERO);
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = LookupOr(kAlphaBlend, state.srcBlend, D3D11_BLEND_ONE);
  target.DestBlendAlpha = LookupOr(kAlphaBlend, state.dstBlend, D3D11_BLEND_ZERO);
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  // The engine's mask has red in bit 3 down to alpha in bit 0, the reverse of the API's order, so
  // the bits cannot be copied: 12, red and green, becomes 3.
  const uint8_t mask = state.renderTargetWriteMask;
  target.RenderTargetWriteMask = uint8_t(((mask & 8) ? D3D11_COLOR_WRITE_ENABLE_RED : 0) |
                                         ((mask & 4) ? D3D11_COLOR_WRITE_ENABLE_GREEN : 0) |
                                         ((mask & 2) ? D3D11_COLOR_WRITE_ENABLE_BLUE : 0) |
                                         ((mask & 1) ? D3D11_COLOR_WRITE_ENABLE_ALPHA : 0));
  ID3D11BlendState* made = nullptr;
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || FAILED(device->CreateBlendState(&desc, &made)))
    made = nullptr;
  m_BlendStates.emplace(state, made);
  return reinterpret_cast<const DeviceBlendState*>(made);
}

const DeviceDepthState* GfxDeviceD3D11::CreateDepthState(const GfxDepthState& state)
{
  auto found = m_DepthStates.find(state);
  if (found != m_DepthStates.end())
    return reinterpret_cast<const DeviceDepthState*>(found->second);
  D3D11_DEPTH_STENCIL_DESC desc = {};
  // Stays on even when the comparison passes everything, because Direct3D writes no depth while
  // the depth test is disabled.
  desc.DepthEnable = TRUE;
  desc.DepthWriteMask = state.depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  desc.DepthFunc = LookupOr(kCompare, state.depthFunc, D3D11_COMPARISON_ALWAYS);
  desc.StencilEnable = FALSE;
  ID3D11DepthStencilState* made = nullptr;
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || FAILED(device->CreateDepthStencilState(&desc, &made)))
    made = nullptr;
  m_DepthStates.emplace(state, made);
  return reinterpret_cast<const DeviceDepthState*>(made);
}

const DeviceRasterState* GfxDeviceD3D11::CreateRasterState(const GfxRasterState& state)
{
  auto found = m_RasterStates.find(state);
  if (found != m_RasterStates.end())
    return reinterpret_cast<const DeviceRasterState*>(found->second);
  D3D11_RASTERIZER_DESC desc = {};
  desc.FillMode = D3D11_FILL_SOLID;
  desc.CullMode = LookupOr(kCull, state.cullMode, D3D11_CULL_BACK);
  // Clockwise triangles count as front faces, and the cull modes in kCull are relative to that.
  desc.FrontCounterClockwise = FALSE;
  desc.DepthBias = state.depthBias;
  desc.DepthBiasClamp = 0.0f;
  desc.SlopeScaledDepthBias = state.slopeScaledDepthBias;
  desc.DepthClipEnable = FALSE;
  desc.ScissorEnable = FALSE;
  desc.MultisampleEnable = FALSE;
  desc.AntialiasedLineEnable = FALSE;
  ID3D11RasterizerState* made = nullptr;
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || FAILED(device->CreateRasterizerState(&desc, &made)))
    made = nullptr;
  m_RasterStates.emplace(state, made);
  return reinterpret_cast<const DeviceRasterState*>(made);
}

// Undoes the cast made by CreateDepthState. A null state, as a failed creation returns, selects
// Direct3D's default depth state. The 255 is the stencil reference, which has no effect while
// stencil is disabled.
void GfxDeviceD3D11::SetDepthState(const DeviceDepthState* state)
{
  if (ID3D11DeviceContext* context = GetD3D11DeviceContext())
    context->OMSetDepthStencilState(
      const_cast<ID3D11DepthStencilState*>(reinterpret_cast<const ID3D11DepthStencilState*>(state)), 255);
}

void GfxDeviceD3D11::SetWorldMatrix(const float matrix[16])
{
  m_Transform.SetWorldMatrix(matrix);
}

void GfxDeviceD3D11::SetViewMatrix(const float matrix[16])
{
  m_Transform.SetViewMatrix(matrix);
}

// Keeps two copies: the matrix as given, and m_DeviceProjection, which is adjusted in place for
// the device and is the one BeforeDrawCall uploads. The unnamed flag is ignored.
void GfxDeviceD3D11::SetProjectionMatrix(const float matrix[16], bool)
{
  std::memcpy(m_Transform.projectionMatrix.GetPtr(), matrix, sizeof(float) * 16);
  std::memcpy(m_DeviceProjection.GetPtr(), matrix, sizeof(float) * 16);
  CalculateDeviceProjectionMatrix(m_DeviceProjection.GetPtr(), false, false);
  m_Transform.dirtyFlags |= TransformState::kProjectionDirty;
}

void GfxDeviceD3D11::GetWorldViewMatrix(float outMatrix[16]) const
{
  // The product is a cache: bringing it up to date changes nothing callers see.
  const_cast<TransformState&>(m_Transform).UpdateWorldViewMatrix();
  std::memcpy(outMatrix, m_Transform.worldViewMatrix.GetPtr(), sizeof(float) * 16);
}

void GfxDeviceD3D11::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  // Recorded before the context check, so GetViewport returns the last request even when there was
  // no context to receive it.
  m_Viewport[0] = x;
  m_Viewport[1] = y;
  m_Viewport[2] = width;
  m_Viewport[3] = height;
  ID3D11DeviceContext* context = GetD3D11DeviceContext();
  if (context == nullptr)
    return;
  const D3D11_VIEWPORT viewport = {float(x), float(y), float(width), float(height), 0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
}

void GfxDeviceD3D11::GetViewport(int32_t outPort[4]) const
{
  std::memcpy(outPort, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceD3D11::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                    const GlazeKit::PropertySheet* props)
{
  ID3D11DeviceContext* context = GetD3D11DeviceContext();
  // A program of another kind casts to null and is treated like a missing one: the stage's shader
  // is unbound and the default matrix parameters are used.
  auto* vertexProgram = vertex != nullptr ? dynamic_cast<D3D11VertexProgram*>(vertex->GetGpuProgram()) : nullptr;
  ID3D11VertexShader* vertexShader = vertexProgram != nullptr ? vertexProgram->GetShader() : nullptr;
  if (context != nullptr)
    context->VSSetShader(vertexShader, nullptr, 0);
  // Index 0 is the vertex stage, whose slots tell BeforeDrawCall where each matrix goes. A
  // non-null shader implies a non-null vertex, so the dereference needs no check of its own.
  SetBuiltinMatrixParams(0, vertexShader != nullptr ? vertex->GetParams(0).GetBuiltinParams()
                                                    : m_DefaultBuiltinMatrixParams);

  auto* fragmentProgram =
    fragment != nullptr ? dynamic_cast<D3D11FragmentProgram*>(fragment->GetGpuProgram()) : nullptr;
  ID3D11PixelShader* pixelShader = fragmentProgram != nullptr ? fragmentProgram->GetShader() : nullptr;
  if (context != nullptr)
    context->PSSetShader(pixelShader, nullptr, 0);
  SetBuiltinMatrixParams(1, pixelShader != nullptr ? fragment->GetParams(0).GetBuiltinParams()
                                                   : m_DefaultBuiltinMatrixParams);

  // Runs after both shaders are bound, and also for a program that gave no shader above.
  if (vertex != nullptr)
    vertex->ApplyGpuProgram(0, props);
  if (fragment != nullptr)
    fragment->ApplyGpuProgram(0, props);
}

VBO* GfxDeviceD3D11::CreateVBO()
{
  VBO* vbo = BRIMO_NEW(VBOD3D11, kMemRenderer)(*this);
  AddVBOToList(vbo);
  return vbo;
}

// Made on first use and owned by the device, so the reference is good until the device is
// destroyed.
DynamicVBO& GfxDeviceD3D11::GetDynamicVBO()
{
  if (m_DynamicVBO == nullptr)
    m_DynamicVBO = BRIMO_NEW(DynamicVBOD3D11, kMemRenderer)();
  return *m_DynamicVBO;
}

void GfxDeviceD3D11::PresentFrame()
{
  if (IDXGISwapChain* swapChain = GetD3D11SwapChain())
    swapChain->Present(0, 0);
}

// Makes the buffer on first use and keeps it in the array until the destructor. Index 0 has size 0
// and gives null. A failed creation leaves the entry null, so unlike the state maps it is tried
// again on the next call.
ID3D11Buffer* GfxDeviceD3D11::GetConstantBuffer(int32_t index)
{
  if (index < 0 || index >= int32_t(std::size(m_ConstantBuffers)) || kConstantBufferSizes[index] == 0)
    return nullptr;
  ID3D11Buffer*& buffer = m_ConstantBuffers[index];
  ID3D11Device* device = GetD3D11Device();
  if (buffer == nullptr && device != nullptr)
  {
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = kConstantBufferSizes[index];
    // Dynamic usage with CPU write access is what permits the discard mapping in BeforeDrawCall.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&desc, nullptr, &buffer)))
      buffer = nullptr;
  }
  return buffer;
}

void GfxDeviceD3D11::BeforeDrawCall(bool)
{
  ID3D11DeviceContext* context = GetD3D11DeviceContext();
  ID3D11Buffer* buffer = GetConstantBuffer(kBuiltinsBuffer);
  if (context == nullptr || buffer == nullptr)
    return;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  // Discarding hands out fresh memory, so draws still queued on the GPU keep their own matrices.
  // The old contents are lost with it, so the matrices have to be written again for this draw.
  if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || mapped.pData == nullptr)
    return;
  // Has to come before the product below, which reads the cached world-view matrix.
  m_Transform.UpdateWorldViewMatrix();
  uint8_t* memory = static_cast<uint8_t*>(mapped.pData);
  const BuiltinMatrixParamSlot* slots = GetBuiltinMatrixParams(0);
  // Register offsets come from program data: a matrix must fit the buffer.
  auto write = [&](int32_t slot, const Matrix4x4f& matrix) {
    // Without slots, or with a negative offset, the matrix is skipped.
    const int32_t offset = slots != nullptr ? slots[slot].gpuIndex : -1;
    // The sign is tested before the conversion to size_t, where a negative offset would turn huge.
    // A matrix may end exactly at byte 1024 but not beyond it.
    if (offset >= 0 && size_t(offset) + kGpuMatrixValueBytes <= kConstantBufferSizes[kBuiltinsBuffer])
      std::memcpy(memory + offset, matrix.GetPtr(), kGpuMatrixValueBytes);
  };
  Matrix4x4f product, transposed;
  MultiplyMatrices4x4(m_DeviceProjection, m_Transform.worldViewMatrix, product);
  write(0, product);
  TransposeMatrix4x4(m_Transform.worldViewMatrix, transposed);
  write(1, transposed);
  // The same temporary is used again, so the world-view write above must be done before this
  // overwrites it.
  TransposeMatrix4x4(m_DeviceProjection, transposed);
  write(3, transposed);
  write(5, m_Transform.worldViewMatrix);
  // The buffer must be unmapped before the draw can read it. It is then bound to vertex slot 0,
  // although it is entry 1 of the device's own array.
  context->Unmap(buffer, 0);
  context->VSSetConstantBuffers(0, 1, &buffer);
}

ID3D11InputLayout* GfxDeviceD3D11::GetInputLayout(uint32_t channelMask, const void* code, size_t codeSize)
{
  // Direct3D checks a layout against the shader's input signature, so without byte code none can
  // be made. Nothing is stored for this case.
  if (code == nullptr || codeSize == 0)
    return nullptr;
  // The key holds the address of the code, not its contents. ForgetInputLayouts has to run before
  // that memory is reused, or another shader at the same address would be given the old layout.
  const std::pair<uint32_t, const void*> key(channelMask, code);
  auto found = m_InputLayouts.find(key);
  if (found != m_InputLayouts.end())
    return found->second;
  D3D11_INPUT_ELEMENT_DESC elements[kShaderChannelCount];
  UINT count = 0;
  UINT offset = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    if ((channelMask & (1u << channel)) == 0)
      continue;
    const ChannelElementD3D11& element = kChannelElementsD3D11[channel];
    // Channels that are absent take no space: mask 0x0D puts position at 0, colour at 12 and
    // texture coordinate 0 at 16, for a 24-byte vertex.
    elements[count++] = {element.semantic, element.index, element.format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
    offset += element.size;
  }
  ID3D11InputLayout* layout = nullptr;
  ID3D11Device* device = GetD3D11Device();
  // A mask that names no known channel leaves count at 0 and ends as a null layout without asking
  // the device.
  if (count == 0 || device == nullptr || FAILED(device->CreateInputLayout(elements, count, code, codeSize, &layout)))
    layout = nullptr;
  // A refused layout is remembered too: asking again would fail again.
  m_InputLayouts.emplace(key, layout);
  return layout;
}

// Drops the layouts made against this code under whatever channel mask. The caller must hold no
// pointer to them afterwards, as the map's reference is released here.
void GfxDeviceD3D11::ForgetInputLayouts(const void* code)
{
  for (auto it = m_InputLayouts.begin(); it != m_InputLayouts.end();)
  {
    if (it->first.second != code)
    {
      ++it;
      continue;
    }
    if (it->second != nullptr)
      it->second->Release();
    // Erasing invalidates the iterator, so the loop goes on from the one returned; that is why the
    // loop header has no increment.
    it = m_InputLayouts.erase(it);
  }
}
