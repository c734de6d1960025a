/*
 * Declares the device that state calls, resource creation and draws all go through. Setters leave
 * their values in the member arrays, maps and pointers below, and the four draw entry points
 * funnel into Draw. Draw works out the vertex layout, checks the vertex and index ranges, and
 * calls RecordDraw, which turns the state held at that moment into one entry of m_Current. Ok,
 * Refuse and the draw code report through the shared m_Context, whose call list GetCalls exposes.
 * A draw therefore needs an open scene and its layout and buffers set beforehand.
 */
#pragma once
// The reference device: records every call with its arguments, keeps every
// state that was set, validates draws against the bound buffers, and leaves
// a neutral draw record for each draw it accepts.

#include <array>
#include <map>
#include "Platform/Direct3D9/D3D9Resources.h"

namespace d3d9ref
{
class Device : public RefCounted<IDirect3DDevice9>, public D3D9ReferenceInspector
{
public:
  Device(const AdapterProfile& profile, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters);
  ~Device() override;
  // False with a reason when the present parameters cannot make a device.
  static bool CheckPresentParameters(const AdapterProfile& profile, const D3DPRESENT_PARAMETERS& p, std::string& reason);

  // D3D9ReferenceInspector
  const std::vector<D3D9Call>& GetCalls() const override { return m_Context->calls; }
  // Empties the same vector that GetCalls hands out by reference, so a caller still holding that
  // reference sees it become empty. The frame traces stay.
  void ClearCalls() override { m_Context->calls.clear(); }
  const std::vector<FrameTrace>& GetFrames() const override { return m_Frames; }
  const FrameTrace& GetCurrentFrame() const override { return m_Current; }
  // Also discards the draws gathered so far in the unfinished frame. Bindings and states stay, so
  // the next draw is recorded with whatever is still set.
  void ClearFrames() override
  {
    m_Frames.clear();
    m_Current = FrameTrace();
  }

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* shared) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* shared) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            void* shared) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, void* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface, void* shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* shared) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, DWORD type, IDirect3DSurface9** surface) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;

  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT SetSoftwareVertexProcessing(BOOL software) override;
  // Answers straight from the member and adds nothing to the call list.
  BOOL GetSoftwareVertexProcessing() override { return m_SoftwareVertexProcessing; }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT GetVertexShaderConstantI(UINT start, int32_t* data, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT start, const int32_t* data, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT start, const int32_t* data, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                 UINT stride) override;

private:
  // Draws are validated in each of these conditions, but Draw leaves a draw record only for
  // kOperational. In the other two a valid draw still goes to the context as D3D_OK, without a
  // record.
  enum class Health { kOperational, kLost, kNotReset };
  // One vertex stream binding. With a null buffer, Draw refuses a layout that reads the stream. A
  // stride of 0 is accepted, and each vertex then reads the same bytes at offset.
  struct Stream
  {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
  };
  // One shader stage's constants: float, integer and boolean registers.
  struct Constants
  {
    std::vector<std::array<float, 4>> f;
    std::vector<std::array<int32_t, 4>> i;
    // A one-element array, so that booleans fit the same SetConstants template as the four-wide
    // registers, with N as 1.
    std::vector<std::array<BOOL, 1>> b;
  };
  // The vertex layout a draw reads: from the declaration or from the FVF.
  struct Layout
  {
    std::vector<D3DVERTEXELEMENT9> elements;
    // Stays false when there is neither a declaration nor an FVF with a position, and Draw refuses
    // such a layout.
    bool valid = false;
  };

  // Held by reference, so the profile passed to the constructor must outlive the device.
  const AdapterProfile& m_Profile;
  ContextPtr m_Context;
  D3DPRESENT_PARAMETERS m_Parameters;
  Health m_Health = Health::kOperational;
  uint32_t m_LostPollsLeft = 0;
  bool m_InScene = false;
  DWORD m_BehaviorFlags = 0;
  BOOL m_SoftwareVertexProcessing = FALSE;

  Surface* m_BackBuffer = nullptr;
  Surface* m_AutoDepth = nullptr;
  std::array<Surface*, 4> m_Targets{};
  // While this is null, RecordDraw reports depth test and stencil as off, whatever the render
  // states say.
  Surface* m_Depth = nullptr;

  // Indexed directly by the D3DRS_ value. Every entry is a raw DWORD, which RecordDraw reads as a
  // flag, an enum value or a mask depending on the state.
  std::array<DWORD, kD3DRenderStateCount> m_RenderStates{};
  std::array<std::array<DWORD, kD3DSamplerStateCount>, kD3DSamplerSlotCount> m_SamplerStates{};
  // Indexed by stage first, then by state type. The first stage whose D3DTSS_COLOROP is 1 ends the
  // list of textures recorded for a draw without a pixel shader.
  std::array<std::array<DWORD, kD3DTextureStageStateCount>, kD3DTextureStageCount> m_StageStates{};
  std::array<IDirect3DBaseTexture9*, kD3DSamplerSlotCount> m_Textures{};
  // Keyed by the state value because those values are sparse: D3DTS_VIEW is 2, while the first
  // world matrix is 256.
  std::map<uint32_t, D3DMATRIX> m_Transforms;
  // Pairs each light with its enable flag, keyed by light index, so indices may have gaps.
  std::map<DWORD, std::pair<D3DLIGHT9, BOOL>> m_Lights;
  D3DMATERIAL9 m_Material{};
  std::vector<std::array<float, 4>> m_ClipPlanes;
  D3DVIEWPORT9 m_Viewport{};
  // Kept as edges. RecordDraw converts it to position and size, so left 10, top 20, right 110,
  // bottom 70 is recorded as 10, 20, 100, 50.
  RECT m_Scissor{};
  // Draw indexes this with the stream number of a layout element, so that number must be below
  // kD3DMaxStreams.
  std::array<Stream, kD3DMaxStreams> m_Streams{};
  IndexBuffer* m_Indices = nullptr;
  // Takes precedence over m_Fvf: CurrentLayout looks at the FVF only while this is null.
  VertexDeclaration* m_Declaration = nullptr;
  DWORD m_Fvf = 0;
  VertexShader* m_VertexShader = nullptr;
  PixelShader* m_PixelShader = nullptr;
  Constants m_VertexConstants, m_PixelConstants;

  std::vector<FrameTrace> m_Frames;
  // The frame being built. RecordDraw appends to its draws in the order in which they were
  // accepted.
  FrameTrace m_Current;

  // Builds the call text from the method name and arguments, and returns what the context answers
  // when it records that text as D3D_OK.
  template <typename... Args>
  HRESULT Ok(const char* method, const Args&... args)
  {
    return m_Context->Record(CallText(method, args...), D3D_OK);
  }
  // The reason comes before the method name so that the trailing parameter pack can take the
  // call's arguments, which end up in the recorded text just as they do in Ok.
  template <typename... Args>
  HRESULT Refuse(const std::string& reason, const char* method, const Args&... args)
  {
    return m_Context->Refuse(CallText(method, args...), reason);
  }

  // State set up and torn down by creation, Reset and destruction.
  void CreateSwapChainSurfaces();
  void ReleaseBindings();
  void SetDefaultStates();
  void ResetTargetArea(const Surface& target);
  HRESULT CheckCreation(const char* method, std::string call, UINT width, UINT height, UINT depth, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, bool allowDepthFormat);

  // Constant registers of one stage.
  template <typename T, size_t N>
  HRESULT SetConstants(const char* method, std::vector<std::array<T, N>>& registers, UINT start, const T* data,
                       UINT count);
  // The register width is fixed at 4 here, so this reads float and integer registers but cannot
  // take the one-wide boolean ones.
  template <typename T>
  HRESULT GetConstants(const char* method, const std::vector<std::array<T, 4>>& registers, UINT start, T* data,
                       UINT count);
  // Levels of a mip chain down to 1 x 1, and the refusal of a request for more.
  HRESULT CheckLevels(const std::string& call, UINT largest, UINT& levels);

  // Drawing (D3D9DeviceDraw.cpp).
  Layout CurrentLayout() const;
  // The shared path of all four draw calls, which select its mode through the arguments. An
  // indexCount of 0 means a non-indexed draw. A null vertexData means the bound streams, and a
  // null indexData in an indexed draw means the bound index buffer, whose own format then replaces
  // indexFormat.
  HRESULT Draw(std::string call, D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount,
               UINT firstIndex, UINT indexCount, INT baseVertex, const void* indexData, D3DFORMAT indexFormat,
               const void* vertexData, UINT upStride);
  // Expects arguments that Draw has already accepted. For indexed draws firstVertex already
  // includes the base vertex, while firstIndex is passed on as given.
  void RecordDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount, UINT firstIndex,
                  UINT indexCount, const Layout& layout);
};
}
