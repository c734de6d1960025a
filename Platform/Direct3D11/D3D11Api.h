/*
 * Defines the binary contract between the engine's renderer and the library that implements it:
 * integer constants, plain description records and pure virtual interfaces. A caller gets a device
 * and its context from D3D11CreateDevice, then walks from the device through IDXGIDevice and
 * IDXGIAdapter to IDXGIFactory, which makes the swap chain whose buffer 0 becomes a render target
 * view. Descriptions go in by pointer, and new objects come back through the last parameter with
 * one reference that the caller must release. The order of the virtual methods and the layout of
 * the records are part of the contract, so both sides must be built from the same declarations.
 */
#pragma once
// The Direct3D 11 and DXGI interfaces as the engine's Direct3D 11 back end
// calls them: the device and its immediate context, the DXGI chain from the
// device to its adapter and factory, the swap chain, views, state objects,
// shaders made from byte code, buffers, input layouts. Only the methods and
// values that back end uses are declared; the values are the interface's own,
// so recorded calls read the same on both sides.
//
// The implementation is a shared library that the module loader resolves for
// "d3d11.dll"; its one entry point is D3D11CreateDevice.

#include <cstddef>
#include <cstdint>
#include "Platform/Win32/ComBase.h"

// An interface id (named apart from the engine's asset GUID).
struct IID
{
  // The four fields add up to 16 bytes without padding (4 + 2 + 2 + 8).
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
// Two ids are equal when all four fields match; data4 is an array, so it is compared byte by byte.
inline bool operator==(const IID& a, const IID& b)
{
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         __builtin_memcmp(a.data4, b.data4, sizeof(a.data4)) == 0;
}
// Ids travel by reference, so an implementation can compare them without a null check.
typedef const IID& REFIID;

// Interface ids of this library (QueryInterface, GetParent, GetBuffer).
inline constexpr IID IID_IDXGIDevice = {0xB7100001u, 0x11, 0x1, {0, 0, 0, 0, 0, 0, 0, 1}};
// The ids differ from one another in data1 and in the last byte. QueryInterface, GetParent and
// GetBuffer hand out a void pointer, so the id is the sole statement of which type the caller may
// cast it to.
inline constexpr IID IID_IDXGIAdapter = {0xB7100002u, 0x11, 0x1, {0, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IDXGIFactory = {0xB7100003u, 0x11, 0x1, {0, 0, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_ID3D11Texture2D = {0xB7100004u, 0x11, 0x1, {0, 0, 0, 0, 0, 0, 0, 4}};

// --- Results ----------------------------------------------------------------
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
// The top bit of 0x887A0001 is set, which marks an HRESULT as a failure; the cast keeps that bit
// in the signed type that SUCCEEDED tests.
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);

// --- Enumerations -------------------------------------------------------------
typedef uint32_t DXGI_FORMAT;
// Zero means no format, so a description that was cleared and not filled in is recognisable.
inline constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
// Two bytes per index, the size that index range checks have to multiply by.
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_UINT = 57;

// The major version sits in the top hex digit and the minor in the next, as in 0xA100 for 10.1.
// Levels therefore compare in order as plain integers, and a range check such as level <= 0xA000
// works.
typedef uint32_t D3D_FEATURE_LEVEL;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_1 = 0x9100;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_2 = 0x9200;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_3 = 0x9300;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_0 = 0xA000;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_1 = 0xA100;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_0 = 0xB000;

// These names are integer aliases, not enums. The compiler accepts a bind flag where a usage is
// expected, so argument order needs care.
typedef uint32_t D3D_DRIVER_TYPE;
inline constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_UNKNOWN = 0;
inline constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_HARDWARE = 1;

// A promise by the caller that the device is used from one thread at a time.
inline constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
// Passed to D3D11CreateDevice as sdkVersion, so that a mismatch between header and library is
// refused at creation.
inline constexpr UINT D3D11_SDK_VERSION = 7;

// The usage decides which CPU access flags, bind flags and map types a buffer may have, so these
// fields of a description have to be chosen together.
typedef uint32_t D3D11_USAGE;
inline constexpr D3D11_USAGE D3D11_USAGE_DEFAULT = 0;
// Contents are fixed at creation, so initial data is required.
inline constexpr D3D11_USAGE D3D11_USAGE_IMMUTABLE = 1;
// For data the CPU rewrites often: it goes with CPU write access and a WRITE_DISCARD map.
inline constexpr D3D11_USAGE D3D11_USAGE_DYNAMIC = 2;
// For moving data between CPU and GPU: it takes no bind flags and needs some CPU access.
inline constexpr D3D11_USAGE D3D11_USAGE_STAGING = 3;

// Bind flags are single bits and may be combined; a vertex and index buffer in one is 0x1 | 0x2 =
// 0x3.
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

typedef uint32_t D3D11_MAP;
inline constexpr D3D11_MAP D3D11_MAP_READ = 1;
inline constexpr D3D11_MAP D3D11_MAP_WRITE = 2;
// The caller gives up the old contents and must write everything it later reads through the GPU.
inline constexpr D3D11_MAP D3D11_MAP_WRITE_DISCARD = 4;

// Combined as bits: 0x1 | 0x2 = 0x3 clears depth and stencil in one call.
inline constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
inline constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

typedef uint32_t D3D11_PRIMITIVE_TOPOLOGY;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

typedef uint32_t D3D11_INPUT_CLASSIFICATION;
inline constexpr D3D11_INPUT_CLASSIFICATION D3D11_INPUT_PER_VERTEX_DATA = 0;

// Factors start at 1, so a zeroed blend description holds no valid factor and must be filled in
// even when blending is off.
typedef uint32_t D3D11_BLEND;
inline constexpr D3D11_BLEND D3D11_BLEND_ZERO = 1;
inline constexpr D3D11_BLEND D3D11_BLEND_ONE = 2;
inline constexpr D3D11_BLEND D3D11_BLEND_SRC_COLOR = 3;
inline constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_COLOR = 4;
inline constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA = 5;
inline constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_ALPHA = 6;
inline constexpr D3D11_BLEND D3D11_BLEND_DEST_ALPHA = 7;
inline constexpr D3D11_BLEND D3D11_BLEND_INV_DEST_ALPHA = 8;
inline constexpr D3D11_BLEND D3D11_BLEND_DEST_COLOR = 9;
inline constexpr D3D11_BLEND D3D11_BLEND_INV_DEST_COLOR = 10;
inline constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA_SAT = 11;
typedef uint32_t D3D11_BLEND_OP;
inline constexpr D3D11_BLEND_OP D3D11_BLEND_OP_ADD = 1;
// One bit per channel; all four together give 15, and 0 turns colour writes off.
inline constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_RED = 1;
inline constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_GREEN = 2;
inline constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_BLUE = 4;
inline constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_ALPHA = 8;

// Comparisons also start at 1, so a zeroed depth description has no valid function.
typedef uint32_t D3D11_COMPARISON_FUNC;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NEVER = 1;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS = 2;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_EQUAL = 3;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS_EQUAL = 4;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER = 5;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NOT_EQUAL = 6;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER_EQUAL = 7;
inline constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_ALWAYS = 8;
typedef uint32_t D3D11_DEPTH_WRITE_MASK;
// Depth is still tested but not stored, as for transparent surfaces drawn after opaque ones.
inline constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ZERO = 0;
inline constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ALL = 1;

typedef uint32_t D3D11_FILL_MODE;
inline constexpr D3D11_FILL_MODE D3D11_FILL_SOLID = 3;
typedef uint32_t D3D11_CULL_MODE;
inline constexpr D3D11_CULL_MODE D3D11_CULL_NONE = 1;
inline constexpr D3D11_CULL_MODE D3D11_CULL_FRONT = 2;
inline constexpr D3D11_CULL_MODE D3D11_CULL_BACK = 3;

typedef uint32_t D3D11_RESOURCE_DIMENSION;
typedef uint32_t D3D11_DSV_DIMENSION;
inline constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2D = 3;

typedef uint32_t DXGI_USAGE;
inline constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
typedef uint32_t DXGI_SWAP_EFFECT;
// Zero, so a cleared swap chain description selects this effect.
inline constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_DISCARD = 0;

// --- Descriptions -------------------------------------------------------------
struct DXGI_RATIONAL
{
  // A rate as a fraction: 60 over 1 is 60 Hz, and 60000 over 1001 gives 59.94 Hz without rounding.
  UINT Numerator;
  UINT Denominator;
};
struct DXGI_MODE_DESC
{
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
};
struct DXGI_SAMPLE_DESC
{
  // One sample with quality 0 means no multisampling; a zeroed record asks for no samples at all
  // and is not valid.
  UINT Count;
  UINT Quality;
};
struct DXGI_SWAP_CHAIN_DESC
{
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};
// Descriptions are UTF-16, as the interface hands them out.
struct DXGI_ADAPTER_DESC
{
  // Room for 127 UTF-16 units and the terminating zero, so longer names have to be cut.
  char16_t Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  // Memory sizes are in bytes, unlike profile tables that count in megabytes.
  size_t DedicatedVideoMemory;
  size_t DedicatedSystemMemory;
  size_t SharedSystemMemory;
};

struct D3D11_BUFFER_DESC
{
  // Size in bytes. Constant buffers need a multiple of 16, the size of one four-float register.
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};
// Initial contents, read from the caller's memory. A buffer takes as many bytes as its ByteWidth
// says, so pSysMem must point to at least that many; the pitches matter for textures.
struct D3D11_SUBRESOURCE_DATA
{
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};
// Filled by Map. The pointer may be used until the matching Unmap.
struct D3D11_MAPPED_SUBRESOURCE
{
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};
struct D3D11_TEXTURE2D_DESC
{
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC
{
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  UINT MipSlice;  // of the two-dimensional view, the only kind used
};
struct D3D11_INPUT_ELEMENT_DESC
{
  // Name and index together match a shader input: "TEXCOORD" with index 1 is TEXCOORD1.
  const char* SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  // Byte position of the element within one vertex; a float3 position at 0 puts the next element
  // at 12.
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};
struct D3D11_RENDER_TARGET_BLEND_DESC
{
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  uint8_t RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC
{
  BOOL AlphaToCoverageEnable;
  // When false, entry 0 of RenderTarget applies to every target and the other seven are ignored.
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D11_DEPTH_STENCILOP_DESC
{
  UINT StencilFailOp;
  UINT StencilDepthFailOp;
  UINT StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC
{
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  uint8_t StencilReadMask;
  uint8_t StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};
struct D3D11_RASTERIZER_DESC
{
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  int32_t DepthBias;
  float DepthBiasClamp;
  float SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};
struct D3D11_VIEWPORT
{
  // Position and size are in pixels, while MinDepth and MaxDepth lie between 0 and 1.
  float TopLeftX;
  float TopLeftY;
  float Width;
  float Height;
  float MinDepth;
  float MaxDepth;
};

// --- Interfaces ---------------------------------------------------------------
class ID3D11Device;

// The empty interfaces add no methods. They keep pointers to different kinds of object apart at
// compile time, while lifetime comes from IUnknown.
class ID3D11DeviceChild : public IUnknown
{
};
class ID3D11Resource : public ID3D11DeviceChild
{
};
class ID3D11Buffer : public ID3D11Resource
{
public:
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};
class ID3D11Texture2D : public ID3D11Resource
{
public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
class ID3D11RenderTargetView : public ID3D11DeviceChild
{
};
class ID3D11DepthStencilView : public ID3D11DeviceChild
{
};
class ID3D11BlendState : public ID3D11DeviceChild
{
};
class ID3D11DepthStencilState : public ID3D11DeviceChild
{
};
class ID3D11RasterizerState : public ID3D11DeviceChild
{
};
class ID3D11VertexShader : public ID3D11DeviceChild
{
};
class ID3D11PixelShader : public ID3D11DeviceChild
{
};
class ID3D11InputLayout : public ID3D11DeviceChild
{
};
class ID3D11ClassLinkage : public ID3D11DeviceChild
{
};
class ID3D11ClassInstance : public ID3D11DeviceChild
{
};

// Apart from Map, these methods return nothing, so a caller cannot learn from the call itself that
// a binding, draw or copy was rejected.
class ID3D11DeviceContext : public ID3D11DeviceChild
{
public:
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
  virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // The three arrays run in parallel: entry i of each describes slot startSlot + i.
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) = 0;
  // A successful Map must be followed by Unmap before the buffer is used by a copy.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
};

class ID3D11Device : public IUnknown
{
public:
  // Answers IID_IDXGIDevice.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  // The level settled at creation, which may be lower than what the adapter could reach.
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                  ID3D11Texture2D** texture) = 0;
  // The view description may be null (a view of the whole resource).
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const void* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateVertexShader(const void* byteCode, size_t length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* byteCode, size_t length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                                    size_t length, ID3D11InputLayout** layout) = 0;
};

class IDXGIObject : public IUnknown
{
public:
  // Goes one step up the chain; from an adapter, the parent is the factory.
  virtual HRESULT GetParent(REFIID iid, void** parent) = 0;
};
class IDXGIAdapter : public IDXGIObject
{
public:
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};
class IDXGIDevice : public IDXGIObject
{
public:
  virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};
class IDXGISwapChain : public IDXGIObject
{
public:
  // An interval of 0 presents at once, and 1 waits for the next vertical blank.
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  // The returned surface carries its own reference, which the caller releases besides the swap
  // chain's.
  virtual HRESULT GetBuffer(UINT index, REFIID iid, void** surface) = 0;
};
class IDXGIFactory : public IDXGIObject
{
public:
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};

// The type a looked-up symbol is cast to. That cast is unchecked, so the parameters here must stay
// identical to those of D3D11CreateDevice below.
typedef HRESULT (*PFN_D3D11_CREATE_DEVICE)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                                           UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                                           UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                           ID3D11DeviceContext** context);

// C linkage keeps the symbol name unmangled, so it can be found by its plain name in the shared
// library.
extern "C" HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                                     const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount, UINT sdkVersion,
                                     ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                     ID3D11DeviceContext** context);
