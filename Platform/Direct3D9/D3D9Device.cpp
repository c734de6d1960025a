// The reference device: frame, resources, read-back and every state setter.
#include "Platform/Direct3D9/D3D9Device.h"
#include <algorithm>
#include <cstring>
#include <string_view>

namespace d3d9ref
{
namespace
{
// Tells whether a number is one of the accepted render states. The numbering has holes, so an
// upper bound alone would let SetRenderState fill slots that name no state: 9 passes, 10 to 13 do
// not, and 14 passes again.
bool IsValidRenderState(uint32_t state)
{
  // Built once, by the lambda, on the first call. Each pair is an inclusive range, so {48, 48}
  // admits a single state. The writes into the table are unchecked, so a range added here must end
  // below kD3DRenderStateCount.
  static const std::array<bool, kD3DRenderStateCount> valid = [] {
    std::array<bool, kD3DRenderStateCount> table{};
    const uint32_t ranges[][2] = {{7, 9},     {14, 16},   {19, 20},   {22, 29},   {34, 38},  {48, 48},
                                  {52, 60},   {128, 137}, {139, 143}, {145, 148}, {151, 152}, {154, 163},
                                  {165, 168}, {170, 176}, {178, 195}, {198, 209}};
    for (const auto& range : ranges)
      for (uint32_t s = range[0]; s <= range[1]; ++s)
        table[s] = true;
    return table;
  }();
  // The bound has to come first, as the && then keeps an oversized number from indexing past the
  // table.
  return state < kD3DRenderStateCount && valid[state];
}

// The type is used directly as an index into m_StageStates, so the setter and the getter let only
// these numbers through. 11 and 22 pass, while 12 to 21, 25 and 29 to 31 are refused.
bool IsValidStageState(uint32_t type)
{
  return (type >= 1 && type <= 11) || (type >= 22 && type <= 24) || (type >= 26 && type <= 28) || type == 32;
}

// Sampler numbers map to slots 0-15 (pixel), 16 (displacement map), 17-20 (vertex).
int32_t SamplerSlot(DWORD sampler)
{
  if (sampler < kD3DPixelSamplerCount)
    return static_cast<int32_t>(sampler);
  // These samplers are numbered in one run from D3DDMAPSAMPLER, so subtracting it gives 0 to 4.
  // D3DVERTEXTEXTURESAMPLER0 is one above it and lands in slot 16 + 1 = 17.
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER0 + 3)
    return static_cast<int32_t>(kD3DPixelSamplerCount + sampler - D3DDMAPSAMPLER);
  // Marks a number that falls between or beyond the two groups. Callers must test for it before
  // they index m_Textures or m_SamplerStates.
  return -1;
}

// Accepts view, projection, the eight texture matrices and the world matrices. Both upper bounds
// are exclusive: D3DTS_TEXTURE0 + 7 is the last texture matrix and kD3DTransformStateCount itself
// is refused.
bool IsValidTransform(uint32_t state)
{
  return state == D3DTS_VIEW || state == D3DTS_PROJECTION || (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8) ||
         (state >= D3DTS_WORLD && state < kD3DTransformStateCount);
}

// Render states are DWORDs, so float-valued ones are stored as their bit pattern: 1.0f becomes
// 0x3F800000, where a plain conversion would give 1. memcpy reads the bits without breaking the
// aliasing rules.
uint32_t FloatBits(float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// The braces zero all sixteen elements, so only the diagonal is written. GetTransform hands this
// out for a transform that has no entry in m_Transforms.
D3DMATRIX Identity()
{
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i)
    m.m[i][i] = 1.0f;
  return m;
}

// Gets from the interface to the implementation's own class, whose fields the device reads. The
// result is null both for a null pointer and for a surface of another class, so it does not tell
// the two apart.
Surface* AsSurface(IDirect3DSurface9* surface)
{
  return dynamic_cast<Surface*>(surface);
}

// Light indices run from 0 to 4095. Lights are kept in a map that gains an entry for each new
// index, so this also bounds its size.
constexpr uint32_t kMaxLights = 4096;
// The limit CheckCreation sets for each dimension. It keeps the shift in CheckLevels small as
// well: 16384 gives 15 levels.
constexpr uint32_t kMaxTextureSize = 16384;
}

// Expects parameters that CheckPresentParameters has accepted, since a constructor cannot return a
// refusal. A device made with mixed vertex processing starts with the software switch off, because
// only the software flag turns it on here.
Device::Device(const AdapterProfile& profile, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters)
  : RefCounted(nullptr), m_Profile(profile), m_Context(std::make_shared<DeviceContext>()), m_Parameters(parameters),
    m_BehaviorFlags(behaviorFlags),
    m_SoftwareVertexProcessing((behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0 ? TRUE : FALSE)
{
  // The base class is constructed before m_Context exists and so is given null. The device
  // therefore draws its number here, as soon as the context is there and before its surfaces are
  // made.
  m_Id = m_Context->nextObjectId++;
  // At least one float register is kept even if the profile reports none. SetConstants and
  // GetConstants take the size of these vectors as the register limit, so resizing one changes
  // what callers may address.
  m_VertexConstants.f.resize(std::max<DWORD>(profile.caps.MaxVertexShaderConst, 1));
  m_VertexConstants.i.resize(16);
  m_VertexConstants.b.resize(16);
  m_PixelConstants.f.resize(std::max<uint32_t>(PixelFloatConstantCount(profile.caps), 1));
  m_PixelConstants.i.resize(16);
  m_PixelConstants.b.resize(16);
  // The size doubles as the index limit in SetClipPlane. An adapter with no clip planes leaves
  // this empty, and each index is then refused.
  m_ClipPlanes.resize(profile.caps.MaxUserClipPlanes);
  // The two calls divide the work: this one sets the bindings, viewport and scissor rectangle, the
  // next one the remaining state. Reset repeats the same pair.
  CreateSwapChainSurfaces();
  SetDefaultStates();
}

Device::~Device()
{
  // The bindings go first, then the two references the device has held since it made these
  // surfaces. Unbinding target 0 or the depth surface does not give those up.
  ReleaseBindings();
  if (m_BackBuffer != nullptr)
    m_BackBuffer->Release();
  if (m_AutoDepth != nullptr)
    m_AutoDepth->Release();
}

// Puts the first broken rule into reason and returns whether reason stayed empty, so the caller
// must pass in an empty string. Zero sizes and a zero back-buffer count pass, because
// CreateSwapChainSurfaces replaces them later.
bool Device::CheckPresentParameters(const AdapterProfile& profile, const D3DPRESENT_PARAMETERS& p, std::string& reason)
{
  if (p.BackBufferCount > 3 || p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY)
    reason = "back-buffer count or swap effect out of range";
  else if (p.BackBufferWidth > profile.caps.MaxTextureWidth || p.BackBufferHeight > profile.caps.MaxTextureHeight)
    reason = "back buffer larger than the adapter allows";
  else if (p.MultiSampleType != D3DMULTISAMPLE_NONE && p.SwapEffect != D3DSWAPEFFECT_DISCARD)
    reason = "multisampling needs the discard swap effect";
  else if (p.EnableAutoDepthStencil != 0 && !GetFormatInfo(p.AutoDepthStencilFormat).depth)
    reason = "automatic depth buffer without a depth format";
  else if (p.BackBufferFormat != D3DFMT_UNKNOWN && GetFormatInfo(p.BackBufferFormat).name == nullptr)
    reason = "unknown back-buffer format";
  else if (p.BackBufferFormat == D3DFMT_UNKNOWN && p.Windowed == 0)
    reason = "a full-screen device needs a back-buffer format";
  return reason.empty();
}

// Checks before constructing, so that a bad request yields null and a reason instead of a
// half-made device. refusal is written only in that case and must then point to a string. The
// caller owns the new device's reference.
IDirect3DDevice9* CreateReferenceDevice(const AdapterProfile& profile, DWORD flags,
                                        const D3DPRESENT_PARAMETERS& parameters, std::string* refusal)
{
  std::string reason;
  if (!Device::CheckPresentParameters(profile, parameters, reason))
  {
    *refusal = reason;
    return nullptr;
  }
  return new Device(profile, flags, parameters);
}

// Replaces zero and unknown entries with real values, then makes and binds the back buffer and, if
// asked for, a depth surface. m_Parameters is changed in place so that Reset can hand the result
// back: a width of 0 on a desktop 1280 wide is returned as 1280.
void Device::CreateSwapChainSurfaces()
{
  D3DPRESENT_PARAMETERS& p = m_Parameters;
  // Windowed devices size a zero-sized back buffer to the window; there is no
  // window here, so to the desktop mode.
  if (p.BackBufferWidth == 0)
    p.BackBufferWidth = m_Profile.desktop.Width;
  if (p.BackBufferHeight == 0)
    p.BackBufferHeight = m_Profile.desktop.Height;
  // Only a windowed device arrives here with an unknown format, as CheckPresentParameters refuses
  // that for full screen.
  if (p.BackBufferFormat == D3DFMT_UNKNOWN)
    p.BackBufferFormat = m_Profile.desktop.Format;
  // Zero means one back buffer. A single surface is made whatever the count, which is why
  // GetBackBuffer accepts index 0 alone.
  if (p.BackBufferCount == 0)
    p.BackBufferCount = 1;
  D3DSURFACE_DESC desc = {p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                          p.MultiSampleType, p.MultiSampleQuality, p.BackBufferWidth, p.BackBufferHeight};
  m_BackBuffer = new Surface(m_Context, desc, (p.Flags & 1) != 0, false);  // flag 1: lockable back buffer
  // The binding is separate from m_BackBuffer: SetRenderTarget may replace target 0 while the
  // device keeps the back buffer for GetBackBuffer.
  Bind(m_Targets[0], static_cast<Surface*>(m_BackBuffer));
  if (p.EnableAutoDepthStencil != 0)
  {
    // The description is reused with a new format and usage, so the depth surface gets the size
    // and sample type of the back buffer it is paired with.
    desc.Format = p.AutoDepthStencilFormat;
    desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    m_AutoDepth = new Surface(m_Context, desc, false, false);
    Bind(m_Depth, m_AutoDepth);
  }
  ResetTargetArea(*m_BackBuffer);
}

// Empties each binding slot of the device. It leaves m_BackBuffer and m_AutoDepth alone; the
// destructor and Reset release those themselves after calling this.
void Device::ReleaseBindings()
{
  for (Surface*& target : m_Targets)
    Bind(target, static_cast<Surface*>(nullptr));
  Bind(m_Depth, static_cast<Surface*>(nullptr));
  for (IDirect3DBaseTexture9*& texture : m_Textures)
    Bind(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
  for (Stream& stream : m_Streams)
  {
    // Unbind before resetting the record: assigning Stream() first would overwrite the pointer
    // while its reference was still held. The assignment then clears the offset and stride.
    Bind(stream.buffer, static_cast<VertexBuffer*>(nullptr));
    stream = Stream();
  }
  Bind(m_Indices, static_cast<IndexBuffer*>(nullptr));
  Bind(m_Declaration, static_cast<VertexDeclaration*>(nullptr));
  Bind(m_VertexShader, static_cast<VertexShader*>(nullptr));
  Bind(m_PixelShader, static_cast<PixelShader*>(nullptr));
}

// Gives states, transforms, lights, material, clip planes and shader constants their starting
// values, for a new device and after a Reset. Bindings, viewport and scissor rectangle are not
// touched here.
void Device::SetDefaultStates()
{
  std::array<DWORD, kD3DRenderStateCount>& rs = m_RenderStates;
  // States not named below start at 0. Filling the whole table first also keeps values from before
  // a Reset from surviving it.
  rs.fill(0);
  // Depth testing starts on only when the device made its own depth surface, so m_Parameters must
  // already hold the new values when this runs.
  rs[D3DRS_ZENABLE] = m_Parameters.EnableAutoDepthStencil != 0 ? 1 : 0;
  rs[D3DRS_FILLMODE] = 3;
  rs[D3DRS_SHADEMODE] = 2;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = rs[D3DRS_STENCILFUNC] = rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  for (D3DRENDERSTATETYPE s : {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_CCW_STENCILFAIL,
                               D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS})
    rs[s] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_MULTISAMPLEMASK] = rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  // These states carry floats, so they need the bits of 1.0f and not the integer 1.
  rs[D3DRS_FOGEND] = rs[D3DRS_FOGDENSITY] = rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  // The largest point size comes from the adapter profile, so this default can differ from one
  // profile to another.
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(m_Profile.caps.MaxPointSize);
  rs[D3DRS_CLIPPING] = rs[D3DRS_LIGHTING] = rs[D3DRS_COLORVERTEX] = rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = 2;
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE1 + 1] =
    rs[D3DRS_COLORWRITEENABLE1 + 2] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  // Runs over the slots that SamplerSlot hands out, so the vertex and displacement samplers get
  // the same defaults as the pixel samplers.
  for (auto& sampler : m_SamplerStates)
  {
    sampler.fill(0);
    sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (uint32_t stage = 0; stage < kD3DTextureStageCount; ++stage)
  {
    auto& s = m_StageStates[stage];
    s.fill(0);
    s[D3DTSS_COLOROP] = stage == 0 ? 4 : 1;
    s[D3DTSS_ALPHAOP] = stage == 0 ? 2 : 1;
    s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    // Each stage starts with the texture coordinate set of its own number, so stage 2 reads set 2.
    s[D3DTSS_TEXCOORDINDEX] = stage;
  }
  // An empty map stands for identity everywhere, since GetTransform falls back to it. Emptying
  // m_Lights makes GetLight refuse an index until that light is set or enabled again.
  m_Transforms.clear();
  m_Lights.clear();
  m_Material = D3DMATERIAL9{};
  for (auto& plane : m_ClipPlanes)
    plane.fill(0.0f);
  m_Fvf = 0;
  // The registers are zeroed in place and the vectors keep their sizes, because those sizes are
  // the register limits.
  for (Constants* c : {&m_VertexConstants, &m_PixelConstants})
  {
    std::fill(c->f.begin(), c->f.end(), std::array<float, 4>{});
    std::fill(c->i.begin(), c->i.end(), std::array<int32_t, 4>{});
    std::fill(c->b.begin(), c->b.end(), std::array<BOOL, 1>{});
  }
}

// Makes the viewport and scissor rectangle cover the whole target with a depth range of 0 to 1. A
// 640x480 target gives a viewport of 640 by 480 and a scissor rectangle from 0, 0 to 640, 480.
void Device::ResetTargetArea(const Surface& target)
{
  m_Viewport = {0, 0, target.m_Desc.Width, target.m_Desc.Height, 0.0f, 1.0f};
  m_Scissor = {0, 0, static_cast<LONG>(target.m_Desc.Width), static_cast<LONG>(target.m_Desc.Height)};
}

// --- Device and frame ---------------------------------------------------------
HRESULT Device::TestCooperativeLevel()
{
  // An answer from CheckFault is returned as it stands, and the steps below that count down a lost
  // device are skipped.
  if (std::optional<FaultAnswer> fault = CheckFault("TestCooperativeLevel"))
    return m_Context->Record(CallText("TestCooperativeLevel"), fault->result);
  HRESULT result = D3D_OK;
  // A lost device answers D3DERR_DEVICELOST for as many polls as are left. With 2 left, the first
  // two calls report it lost and the third reports it ready for Reset. Reset turns a lost device
  // away, so the caller has to poll here first.
  if (m_Health == Health::kLost && m_LostPollsLeft > 0)
  {
    --m_LostPollsLeft;
    result = D3DERR_DEVICELOST;
  }
  else if (m_Health != Health::kOperational)
  {
    // Also reached when the state is kNotReset already, so the same answer repeats until a Reset
    // succeeds.
    m_Health = Health::kNotReset;
    result = D3DERR_DEVICENOTRESET;
  }
  return m_Context->Record(CallText("TestCooperativeLevel"), result);
}

// The profile's total converted to bytes: 256 MB gives 268435456. It does not shrink as resources
// are made. A UINT can express at most 4095 whole megabytes this way.
UINT Device::GetAvailableTextureMem()
{
  Ok("GetAvailableTextureMem");
  return m_Profile.videoMemoryMB * 1024u * 1024u;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
  if (caps == nullptr)
    return Refuse("no record", "GetDeviceCaps", caps);
  *caps = m_Profile.caps;
  return Ok("GetDeviceCaps", caps);
}

// There is one swap chain, number 0. A windowed device reports the desktop mode, as it does not
// change the display, while a full-screen device reports the mode its own parameters asked for.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
  if (swapChain != 0 || mode == nullptr)
    return Refuse("swap chain out of range or no record", "GetDisplayMode", swapChain, mode);
  *mode = m_Parameters.Windowed != 0 ? m_Profile.desktop
                                     : D3DDISPLAYMODE{m_Parameters.BackBufferWidth, m_Parameters.BackBufferHeight,
                                                      m_Parameters.FullScreen_RefreshRateInHz, m_Parameters.BackBufferFormat};
  return Ok("GetDisplayMode", swapChain, mode);
}

// Rebuilds the surfaces and default state from new parameters. The old surfaces are given up only
// after the checks for a fault, a lost device, an open scene, bad parameters and live resources
// have passed, in that order.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
  std::string call = CallText("Reset", parameters);
  if (parameters == nullptr)
    return m_Context->Refuse(call, "no present parameters");
  if (std::optional<FaultAnswer> fault = CheckFault("Reset"))
  {
    // A fault that loses the device restarts the countdown that TestCooperativeLevel steps
    // through, just as in Present.
    if (fault->losesDevice)
    {
      m_Health = Health::kLost;
      m_LostPollsLeft = LostPolls();
    }
    return m_Context->Record(call, fault->result);
  }
  // Recorded as the device's answer and not as a refusal. The way out is to poll
  // TestCooperativeLevel until it reports D3DERR_DEVICENOTRESET.
  if (m_Health == Health::kLost)
    return m_Context->Record(call, D3DERR_DEVICELOST);
  if (m_InScene)
    return m_Context->Refuse(call, "Reset inside BeginScene/EndScene");
  std::string reason;
  if (!CheckPresentParameters(m_Profile, *parameters, reason))
    return m_Context->Refuse(call, reason);
  // The caller must release what lives in the default pool first; the
  // bindings the device itself holds do not count.
  ReleaseBindings();
  // Tested after the unbinding, so that what remains is held by callers. One default-pool texture
  // that is still referenced is enough to fail here, and the state kNotReset asks for another
  // Reset.
  if (m_Context->liveDefaultPoolResources != 0)
  {
    m_Health = Health::kNotReset;
    return m_Context->Refuse(call, std::to_string(m_Context->liveDefaultPoolResources) +
                                     " default-pool resources are still alive");
  }
  m_BackBuffer->Release();
  m_BackBuffer = nullptr;
  if (m_AutoDepth != nullptr)
    m_AutoDepth->Release();
  // Must be cleared, because CreateSwapChainSurfaces sets it only when a depth surface is asked
  // for. Otherwise a stale pointer would be released a second time later.
  m_AutoDepth = nullptr;
  // Has to come before the next two calls, which read the sizes, formats and depth flag from
  // m_Parameters.
  m_Parameters = *parameters;
  CreateSwapChainSurfaces();
  SetDefaultStates();
  *parameters = m_Parameters;
  // Set last, once surfaces and states are in place; from here on Clear, StretchRect and Present
  // do their work again.
  m_Health = Health::kOperational;
  return m_Context->Record(call, D3D_OK);
}

// Closes the current frame and stores its trace. An open scene is refused before CheckFault is
// asked, so a misplaced call does not lose the device.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion)
{
  std::string call = CallText("Present", sourceRect, destRect, static_cast<const void*>(destWindow), dirtyRegion);
  if (m_InScene)
    return m_Context->Refuse(call, "Present inside BeginScene/EndScene");
  if (std::optional<FaultAnswer> fault = CheckFault("Present"))
  {
    if (fault->losesDevice)
    {
      m_Health = Health::kLost;
      m_LostPollsLeft = LostPolls();
    }
    return m_Context->Record(call, fault->result);
  }
  // A device waiting for Reset also answers D3DERR_DEVICELOST here; only TestCooperativeLevel
  // tells the two states apart.
  if (m_Health != Health::kOperational)
    return m_Context->Record(call, D3DERR_DEVICELOST);
  // Reached only on success, so after a failed Present the trace goes on collecting in m_Current
  // and ends up in the next frame that succeeds.
  m_Frames.push_back(std::move(m_Current));
  // A moved-from object has unspecified contents, so the next frame starts from a fresh one.
  m_Current = FrameTrace();
  return m_Context->Record(call, D3D_OK);
}

// Scenes do not nest. The flag set here makes Reset and Present refuse, and StretchRect refuse
// depth surfaces, until EndScene clears it.
HRESULT Device::BeginScene()
{
  if (m_InScene)
    return Refuse("BeginScene inside a scene", "BeginScene");
  m_InScene = true;
  return Ok("BeginScene");
}

HRESULT Device::EndScene()
{
  if (!m_InScene)
    return Refuse("EndScene without BeginScene", "EndScene");
  m_InScene = false;
  return Ok("EndScene");
}

// Works out the areas to clear once, then fills them in each bound target and in the depth surface
// as the flags ask. Arguments are checked before the device state, so a bad call is refused even
// on a lost device.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
  std::string call = CallText("Clear", count, rects, flags, color, z, stencil);
  // Either both are given or neither: a count of 0 with rectangles is refused, and so is a count
  // of 2 without any.
  if ((count != 0) != (rects != nullptr))
    return m_Context->Refuse(call, "rectangle count and rectangles disagree");
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
    return m_Context->Refuse(call, "no or unknown clear flags");
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_Depth == nullptr)
    return m_Context->Refuse(call, "depth or stencil clear without a depth surface");
  // m_Depth can be read here because the check above has already refused a stencil clear without a
  // depth surface.
  if ((flags & D3DCLEAR_STENCIL) != 0 && GetFormatInfo(m_Depth->m_Desc.Format).stencilBits == 0)
    return m_Context->Refuse(call, "stencil clear of a depth format without stencil");
  // While the device is lost or not reset, a valid call succeeds but changes no pixels. The loss
  // shows up in Present and TestCooperativeLevel instead.
  if (m_Health != Health::kOperational)
    return m_Context->Record(call, D3D_OK);
  // The area: the viewport, the scissor rectangle when enabled, each rectangle.
  LONG vx0 = static_cast<LONG>(m_Viewport.X), vy0 = static_cast<LONG>(m_Viewport.Y);
  LONG vx1 = vx0 + static_cast<LONG>(m_Viewport.Width), vy1 = vy0 + static_cast<LONG>(m_Viewport.Height);
  // Narrows the area to the overlap of viewport and scissor rectangle. If they do not meet, the
  // left edge ends up past the right one, and the fill loops then run zero times.
  if (m_RenderStates[D3DRS_SCISSORTESTENABLE] != 0)
  {
    vx0 = std::max(vx0, m_Scissor.left);
    vy0 = std::max(vy0, m_Scissor.top);
    vx1 = std::min(vx1, m_Scissor.right);
    vy1 = std::min(vy1, m_Scissor.bottom);
  }
  std::vector<D3DRECT> areas;
  if (count == 0)
    areas.push_back({vx0, vy0, vx1, vy1});
  // Each rectangle is cut to the area above. With a viewport from 0 to 640, a rectangle from 600
  // to 700 becomes 600 to 640, and one from 700 to 800 becomes 700 to 640, which is empty.
  for (DWORD i = 0; i < count; ++i)
    areas.push_back({std::max(vx0, rects[i].x1), std::max(vy0, rects[i].y1), std::min(vx1, rects[i].x2),
                     std::min(vy1, rects[i].y2)});
  auto fill = [&](Surface& surface, bool depthSurface) {
    // A format of zero bytes, such as the NULL render target, has nothing to fill. Sixteen bytes
    // are enough for a pixel of four 32-bit channels.
    uint32_t bytes = GetFormatInfo(surface.m_Desc.Format).blockBytes;
    uint8_t colour[16] = {};
    if (bytes == 0 || (!depthSurface && !PackColor(surface.m_Desc.Format, color, colour)))
      return;
    // The areas come from the viewport, which was sized for target 0. Cutting them again to this
    // surface keeps the writes inside a smaller target in another slot.
    for (const D3DRECT& a : areas)
      for (LONG y = std::max<LONG>(a.y1, 0); y < std::min<LONG>(a.y2, surface.m_Desc.Height); ++y)
        for (LONG x = std::max<LONG>(a.x1, 0); x < std::min<LONG>(a.x2, surface.m_Desc.Width); ++x)
        {
          // Rows are m_Pitch bytes apart. With 4-byte pixels and a pitch of 2560, x = 3 and y = 2
          // gives 5120 + 12 = 5132. The casts make the products size_t, so they do not overflow 32
          // bits.
          uint8_t* pixel = surface.m_Bytes.data() + static_cast<size_t>(y) * surface.m_Pitch + static_cast<size_t>(x) * bytes;
          // Depth and stencil share a pixel, so the flags say which part is being cleared and the
          // value is packed at each pixel. A colour is packed once and then copied.
          if (depthSurface)
            PackDepthStencil(surface.m_Desc.Format, (flags & D3DCLEAR_ZBUFFER) != 0, z,
                             (flags & D3DCLEAR_STENCIL) != 0, stencil, pixel);
          else
            std::memcpy(pixel, colour, bytes);
        }
  };
  if ((flags & D3DCLEAR_TARGET) != 0)
    for (Surface* target : m_Targets)
      if (target != nullptr)
        fill(*target, false);
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
    fill(*m_Depth, true);
  return m_Context->Record(call, D3D_OK);
}

// --- Resources -------------------------------------------------------------------
HRESULT Device::CheckLevels(const std::string& call, UINT largest, UINT& levels)
{
  // Counts how many halvings it takes to reach nothing: 256 gives 9 levels and 5 gives 3 (5, 2,
  // 1). Only the largest dimension matters, since the smaller ones stay at 1 once they get there.
  // Call it after CheckCreation, which bounds the size and so the shift.
  UINT full = 1;
  while ((largest >> full) != 0)
    ++full;
  if (levels > full)
    return m_Context->Refuse(call, std::to_string(levels) + " levels, the size allows " + std::to_string(full));
  // levels is a reference, so the caller goes on with the resolved count and creates the texture
  // with it.
  if (levels == 0)
    levels = full;
  return D3D_OK;
}

// Holds the checks that textures and surfaces have in common. It records any failure itself, so
// callers return the result straight away and must not record it again.
HRESULT Device::CheckCreation(const char* method, std::string call, UINT width, UINT height, UINT depth, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, bool allowDepthFormat)
{
  FormatInfo info = GetFormatInfo(format);
  if (width == 0 || height == 0 || depth == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
      depth > kMaxTextureSize)
    return m_Context->Refuse(call, "size " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                                     std::to_string(depth) + " out of range");
  // NULL is a render-target surface that keeps no colour (for depth-only
  // passes): it has no bytes and is no texture format.
  const bool nullTarget = format == kD3DFmtNULL && std::string_view(method) == "CreateRenderTarget";
  // A known format may still have zero bytes per block; that is accepted only for the NULL render
  // target. The method name is compared as text, so callers must pass exactly
  // "CreateRenderTarget".
  if (info.name == nullptr || (info.blockBytes == 0 && !nullTarget))
    return m_Context->Refuse(call, "format " + std::to_string(format) + " unknown");
  if (info.depth && !allowDepthFormat)
    return m_Context->Refuse(call, "depth format where a colour format is needed");
  if (pool > D3DPOOL_SCRATCH)
    return m_Context->Refuse(call, "pool out of range");
  // This refuses the three usages in the managed, system-memory and scratch pools, for example a
  // dynamic texture in system memory.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) != 0 && pool != D3DPOOL_DEFAULT)
    return m_Context->Refuse(call, "render targets, depth surfaces and dynamic resources live in the default pool");
  // Asked last, so only a call that passed the checks above can meet a fault.
  if (std::optional<FaultAnswer> fault = CheckFault(method))
    return m_Context->Record(call, fault->result);
  return D3D_OK;
}

// The out pointer is cleared before the remaining checks, so a failed call leaves null behind. On
// success the record ends in the new object's number, which ties the creation to that object. The
// other Create calls follow the same pattern.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void*)
{
  std::string call = CallText("CreateTexture", width, height, levels, usage, format, static_cast<uint32_t>(pool));
  if (texture == nullptr)
    return m_Context->Refuse(call, "no texture pointer");
  *texture = nullptr;
  if (HRESULT hr = CheckCreation("CreateTexture", call, width, height, 1, usage, format, pool, true); hr != D3D_OK)
    return hr;
  // May raise levels from 0 to the full count, so it has to run before the texture is constructed
  // with that value.
  if (HRESULT hr = CheckLevels(call, std::max(width, height), levels); hr != D3D_OK)
    return hr;
  Texture* made = new Texture(m_Context, width, height, levels, usage, format, pool);
  *texture = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*)
{
  std::string call =
    CallText("CreateVolumeTexture", width, height, depth, levels, usage, format, static_cast<uint32_t>(pool));
  if (texture == nullptr)
    return m_Context->Refuse(call, "no texture pointer");
  *texture = nullptr;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
    return m_Context->Refuse(call, "volume textures cannot be render targets or depth surfaces");
  // Volumes have a limit of their own from the adapter, tested against the largest of the three
  // dimensions before the general checks run.
  if (std::max({width, height, depth}) > m_Profile.caps.MaxVolumeExtent)
    return m_Context->Refuse(call, "larger than the adapter's volume extent");
  if (HRESULT hr = CheckCreation("CreateVolumeTexture", call, width, height, depth, usage, format, pool, false);
      hr != D3D_OK)
    return hr;
  // Depth counts too: a volume of 16x16x64 can have 7 levels, because 64 is its largest side.
  if (HRESULT hr = CheckLevels(call, std::max({width, height, depth}), levels); hr != D3D_OK)
    return hr;
  VolumeTexture* made = new VolumeTexture(m_Context, width, height, depth, levels, usage, format, pool);
  *texture = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, void*)
{
  std::string call = CallText("CreateCubeTexture", edge, levels, usage, format, static_cast<uint32_t>(pool));
  if (texture == nullptr)
    return m_Context->Refuse(call, "no texture pointer");
  *texture = nullptr;
  // The edge serves as both width and height, since faces are square. Depth formats are refused
  // here, unlike in CreateTexture.
  if (HRESULT hr = CheckCreation("CreateCubeTexture", call, edge, edge, 1, usage, format, pool, false); hr != D3D_OK)
    return hr;
  if (HRESULT hr = CheckLevels(call, edge, levels); hr != D3D_OK)
    return hr;
  CubeTexture* made = new CubeTexture(m_Context, edge, levels, usage, format, pool);
  *texture = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void*)
{
  std::string call = CallText("CreateVertexBuffer", length, usage, fvf, static_cast<uint32_t>(pool));
  if (buffer == nullptr)
    return m_Context->Refuse(call, "no buffer pointer");
  *buffer = nullptr;
  // From one byte up to and including 1 GiB. Buffers have no format size to check, so they do not
  // go through CheckCreation and repeat its rule for dynamic usage themselves.
  if (length == 0 || length > (1u << 30))
    return m_Context->Refuse(call, "length " + std::to_string(length) + " out of range");
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool != D3DPOOL_DEFAULT)
    return m_Context->Refuse(call, "dynamic buffers live in the default pool");
  if (std::optional<FaultAnswer> fault = CheckFault("CreateVertexBuffer"))
    return m_Context->Record(call, fault->result);
  VertexBuffer* made = new VertexBuffer(m_Context, length, usage, fvf, pool);
  *buffer = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void*)
{
  std::string call = CallText("CreateIndexBuffer", length, usage, format, static_cast<uint32_t>(pool));
  if (buffer == nullptr)
    return m_Context->Refuse(call, "no buffer pointer");
  *buffer = nullptr;
  if (length == 0 || length > (1u << 30))
    return m_Context->Refuse(call, "length " + std::to_string(length) + " out of range");
  // Decides the width of each index, 2 or 4 bytes; no other format can describe an index buffer.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
    return m_Context->Refuse(call, "index format must be INDEX16 or INDEX32");
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool != D3DPOOL_DEFAULT)
    return m_Context->Refuse(call, "dynamic buffers live in the default pool");
  if (std::optional<FaultAnswer> fault = CheckFault("CreateIndexBuffer"))
    return m_Context->Record(call, fault->result);
  IndexBuffer* made = new IndexBuffer(m_Context, length, usage, format, pool);
  *buffer = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void*)
{
  std::string call = CallText("CreateRenderTarget", width, height, format, static_cast<uint32_t>(samples), quality,
                              lockable);
  if (surface == nullptr)
    return m_Context->Refuse(call, "no surface pointer");
  *surface = nullptr;
  // Usage and pool are fixed here and not chosen by the caller, so the pool rule in CheckCreation
  // is met from the start.
  if (HRESULT hr = CheckCreation("CreateRenderTarget", call, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                 D3DPOOL_DEFAULT, false);
      hr != D3D_OK)
    return hr;
  if (lockable != 0 && samples != D3DMULTISAMPLE_NONE)
    return m_Context->Refuse(call, "a multisampled render target cannot be lockable");
  D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, samples, quality, width, height};
  Surface* made = new Surface(m_Context, desc, lockable != 0, true);
  *surface = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                          DWORD quality, BOOL discard, IDirect3DSurface9** surface, void*)
{
  std::string call = CallText("CreateDepthStencilSurface", width, height, format, static_cast<uint32_t>(samples),
                              quality, discard);
  if (surface == nullptr)
    return m_Context->Refuse(call, "no surface pointer");
  *surface = nullptr;
  // Needed in addition to CheckCreation, which can permit a depth format but does not demand one;
  // a colour format would pass there.
  if (!GetFormatInfo(format).depth)
    return m_Context->Refuse(call, "not a depth format");
  if (HRESULT hr = CheckCreation("CreateDepthStencilSurface", call, width, height, 1, D3DUSAGE_DEPTHSTENCIL, format,
                                 D3DPOOL_DEFAULT, true);
      hr != D3D_OK)
    return hr;
  D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, samples, quality, width, height};
  // Only D3DFMT_D16_LOCKABLE makes a lockable depth surface. The discard argument goes into the
  // call record and has no other effect here.
  Surface* made = new Surface(m_Context, desc, format == D3DFMT_D16_LOCKABLE, true);
  *surface = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void*)
{
  std::string call = CallText("CreateOffscreenPlainSurface", width, height, format, static_cast<uint32_t>(pool));
  if (surface == nullptr)
    return m_Context->Refuse(call, "no surface pointer");
  *surface = nullptr;
  if (pool == D3DPOOL_MANAGED)
    return m_Context->Refuse(call, "offscreen surfaces cannot be managed");
  // Passes a usage of 0, so the default-pool rule does not apply and system memory is allowed.
  // Such a surface can be the destination of GetRenderTargetData.
  if (HRESULT hr = CheckCreation("CreateOffscreenPlainSurface", call, width, height, 1, 0, format, pool, false);
      hr != D3D_OK)
    return hr;
  D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  Surface* made = new Surface(m_Context, desc, true, true);
  *surface = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration)
{
  std::string call = CallText("CreateVertexDeclaration", elements);
  if (elements == nullptr || declaration == nullptr)
    return m_Context->Refuse(call, "no elements or no declaration pointer");
  *declaration = nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  // Runs to the end marker. The count is tested inside the loop, so a list may hold
  // kD3DMaxDeclElements elements with the marker right after them, and one without a marker stops
  // there.
  for (uint32_t i = 0; elements[i].Stream != 0xFF; ++i)
  {
    const D3DVERTEXELEMENT9& e = elements[i];
    if (i >= kD3DMaxDeclElements)
      return m_Context->Refuse(call, "no end marker within " + std::to_string(kD3DMaxDeclElements) + " elements");
    // Offsets must be multiples of 4: 12 passes and 14 does not. A stream has to be below the
    // adapter's own limit.
    if (e.Stream >= m_Profile.caps.MaxStreams || e.Type >= D3DDECLTYPE_UNUSED || e.Usage > D3DDECLUSAGE_SAMPLE ||
        e.Offset % 4 != 0)
      return m_Context->Refuse(call, "element " + std::to_string(i) + " has a bad stream, type, usage or offset");
    // A usage with its index may occur once in the whole declaration, even across streams. Texture
    // coordinates 0 and 1 can stand together, two positions with index 0 cannot.
    for (const D3DVERTEXELEMENT9& other : list)
      if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex)
        return m_Context->Refuse(call, "element " + std::to_string(i) + " repeats a usage");
    // Adds each element to the record as stream:offset:type:usage:index. A FLOAT2 texture
    // coordinate 0 at offset 12 of stream 0 reads 0:12:1:5:0.
    call += " " + std::to_string(e.Stream) + ":" + std::to_string(e.Offset) + ":" + std::to_string(e.Type) + ":" +
            std::to_string(e.Usage) + ":" + std::to_string(e.UsageIndex);
    list.push_back(e);
  }
  VertexDeclaration* made = new VertexDeclaration(m_Context.get(), std::move(list));
  *declaration = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
  std::string call = CallText("CreateVertexShader", function);
  if (shader == nullptr)
    return m_Context->Refuse(call, "no shader pointer");
  *shader = nullptr;
  ShaderCode code;
  std::string reason;
  // Parsing either fills code or gives a reason, and it is held to the shader version of the
  // profile. It comes before CheckFault, so bad code is refused before a fault can answer.
  if (!ParseShaderCode(function, false, m_Profile.caps.VertexShaderVersion, code, reason))
    return m_Context->Refuse(call, reason);
  if (std::optional<FaultAnswer> fault = CheckFault("CreateVertexShader"))
    return m_Context->Record(call, fault->result);
  VertexShader* made = new VertexShader(m_Context.get(), std::move(code));
  *shader = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
  std::string call = CallText("CreatePixelShader", function);
  if (shader == nullptr)
    return m_Context->Refuse(call, "no shader pointer");
  *shader = nullptr;
  ShaderCode code;
  std::string reason;
  // The second argument is true for pixel shaders and false for vertex shaders, and the version
  // limit changes with it.
  if (!ParseShaderCode(function, true, m_Profile.caps.PixelShaderVersion, code, reason))
    return m_Context->Refuse(call, reason);
  PixelShader* made = new PixelShader(m_Context.get(), std::move(code));
  *shader = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
  std::string call = CallText("CreateQuery", static_cast<uint32_t>(type), query);
  // An unsupported type is recorded as an ordinary answer and not as a refusal, because asking is
  // how callers find out.
  if (type < D3DQUERYTYPE_EVENT || type > D3DQUERYTYPE_TIMESTAMPFREQ)
    return m_Context->Record(call, D3DERR_NOTAVAILABLE);
  // The support question ends here, so it creates nothing and does not reach CheckFault.
  if (query == nullptr)
    return m_Context->Record(call, D3D_OK);
  *query = nullptr;
  if (std::optional<FaultAnswer> fault = CheckFault("CreateQuery"))
    return m_Context->Record(call, fault->result);
  Query* made = new Query(m_Context, type);
  *query = made;
  return m_Context->Record(call + " -> #" + std::to_string(made->m_Id), D3D_OK);
}

// --- Surfaces and read-back -----------------------------------------------------
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
  Surface* target = AsSurface(surface);
  // The index must satisfy two limits: what the adapter reports and how many slots the array has.
  if (index >= m_Profile.caps.NumSimultaneousRTs || index >= m_Targets.size())
    return Refuse("render target index out of range", "SetRenderTarget", index, surface);
  // SetViewport reads the size of target 0 without testing the pointer, so this slot must not be
  // emptied from here.
  if (index == 0 && target == nullptr)
    return Refuse("render target 0 cannot be null", "SetRenderTarget", index, surface);
  if (target != nullptr && (target->m_Desc.Usage & D3DUSAGE_RENDERTARGET) == 0)
    return Refuse("surface is not a render target", "SetRenderTarget", index, surface);
  Bind(m_Targets[index], target);
  // Changing target 0 replaces the viewport and scissor rectangle, so callers have to set their
  // own afterwards. The other slots leave both as they are.
  if (index == 0)
    ResetTargetArea(*target);
  return Ok("SetRenderTarget", index, surface);
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
  if (surface == nullptr || index >= m_Targets.size())
    return Refuse("index out of range or no surface pointer", "GetRenderTarget", index);
  *surface = m_Targets[index];
  // An empty slot is a normal answer: the caller gets null and D3DERR_NOTFOUND, and there is no
  // reference to release.
  if (*surface == nullptr)
    return m_Context->Record(CallText("GetRenderTarget", index), D3DERR_NOTFOUND);
  (*surface)->AddRef();
  return Ok("GetRenderTarget", index);
}

// Null is allowed and unbinds the depth surface, after which Clear refuses depth and stencil
// flags.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
  Surface* depth = AsSurface(surface);
  if (depth != nullptr && (depth->m_Desc.Usage & D3DUSAGE_DEPTHSTENCIL) == 0)
    return Refuse("surface is not a depth surface", "SetDepthStencilSurface", surface);
  Bind(m_Depth, depth);
  return Ok("SetDepthStencilSurface", surface);
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
  if (surface == nullptr)
    return Refuse("no surface pointer", "GetDepthStencilSurface");
  *surface = m_Depth;
  if (m_Depth == nullptr)
    return m_Context->Record(CallText("GetDepthStencilSurface"), D3DERR_NOTFOUND);
  m_Depth->AddRef();
  return Ok("GetDepthStencilSurface");
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, DWORD type, IDirect3DSurface9** surface)
{
  // The device keeps one back buffer in one swap chain, so both numbers must be 0. The type is
  // only written to the record.
  if (swapChain != 0 || index != 0 || surface == nullptr)
    return Refuse("swap chain or back buffer out of range", "GetBackBuffer", swapChain, index, type);
  *surface = m_BackBuffer;
  m_BackBuffer->AddRef();
  return Ok("GetBackBuffer", swapChain, index, type);
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
  std::string call = CallText("GetRenderTargetData", renderTarget, destination);
  Surface* source = AsSurface(renderTarget);
  Surface* target = AsSurface(destination);
  if (source == nullptr || target == nullptr)
    return m_Context->Refuse(call, "null or foreign surface");
  if ((source->m_Desc.Usage & D3DUSAGE_RENDERTARGET) == 0 || source->m_Desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    return m_Context->Refuse(call, "source is not a single-sampled render target");
  if (target->m_Desc.Pool != D3DPOOL_SYSTEMMEM)
    return m_Context->Refuse(call, "destination is not in system memory");
  // Equal size and format are needed because the pixels are copied as one block, with no
  // conversion or scaling.
  if (source->m_Desc.Width != target->m_Desc.Width || source->m_Desc.Height != target->m_Desc.Height ||
      source->m_Desc.Format != target->m_Desc.Format)
    return m_Context->Refuse(call, "size or format differ");
  // While a surface is locked the caller may be reading or writing its bytes, so a copy could take
  // half-written pixels or change them under the reader.
  if (source->m_Locked || target->m_Locked)
    return m_Context->Refuse(call, "a surface is locked");
  target->m_Bytes = source->m_Bytes;
  return m_Context->Record(call, D3D_OK);
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
  std::string call = CallText("UpdateTexture", source, destination);
  TextureData* from = AsTextureData(source);
  TextureData* to = AsTextureData(destination);
  if (from == nullptr || to == nullptr)
    return m_Context->Refuse(call, "null or foreign texture");
  if (from->Pool() != D3DPOOL_SYSTEMMEM || to->Pool() != D3DPOOL_DEFAULT)
    return m_Context->Refuse(call, "source must be in system memory and destination in the default pool");
  // Each entry points to the bytes of one level inside the texture, so assigning through it
  // changes the destination itself.
  std::vector<std::vector<uint8_t>*> fromLevels = from->Levels(), toLevels = to->Levels();
  // Wrapping one kind in std::string compares the names as text and not as pointers. The level
  // counts must agree as well, since the loop below indexes both lists together.
  if (std::string(from->Kind()) != to->Kind() || from->Width() != to->Width() || from->Height() != to->Height() ||
      from->Depth() != to->Depth() || from->Format() != to->Format() || fromLevels.size() != toLevels.size())
    return m_Context->Refuse(call, "kind, size, format or level count differ");
  for (size_t i = 0; i < fromLevels.size(); ++i)
    *toLevels[i] = *fromLevels[i];
  return m_Context->Record(call, D3D_OK);
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
  std::string call = CallText("StretchRect", source, sourceRect, destination, destRect, static_cast<uint32_t>(filter));
  Surface* from = AsSurface(source);
  Surface* to = AsSurface(destination);
  if (from == nullptr || to == nullptr || from == to)
    return m_Context->Refuse(call, "null, foreign or identical surfaces");
  if (from->m_Desc.Pool != D3DPOOL_DEFAULT || to->m_Desc.Pool != D3DPOOL_DEFAULT)
    return m_Context->Refuse(call, "both surfaces must be in the default pool");
  if ((to->m_Desc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0)
    return m_Context->Refuse(call, "destination is neither a render target nor a depth surface");
  if (from->m_Desc.Format != to->m_Desc.Format)
    return m_Context->Refuse(call, "format conversion is not supported");
  // A missing rectangle stands for the whole surface, on either side independently.
  RECT s = sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<LONG>(from->m_Desc.Width), static_cast<LONG>(from->m_Desc.Height)};
  RECT d = destRect != nullptr ? *destRect : RECT{0, 0, static_cast<LONG>(to->m_Desc.Width), static_cast<LONG>(to->m_Desc.Height)};
  // Wants a non-empty rectangle within the surface. The edges are known to be positive before they
  // are cast to UINT, so a negative one cannot turn into a huge number that is compared.
  auto inside = [](const RECT& r, const Surface& surface) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<UINT>(r.right) <= surface.m_Desc.Width && static_cast<UINT>(r.bottom) <= surface.m_Desc.Height;
  };
  if (!inside(s, *from) || !inside(d, *to))
    return m_Context->Refuse(call, "rectangle outside its surface");
  FormatInfo info = GetFormatInfo(from->m_Desc.Format);
  // The copy moves one pixel at a time, while blockBytes of a compressed format covers a block of
  // several pixels.
  if (info.compressed)
    return m_Context->Refuse(call, "compressed surfaces cannot be stretched");
  if (info.depth && (sourceRect != nullptr || destRect != nullptr || from->m_Desc.Width != to->m_Desc.Width ||
                     from->m_Desc.Height != to->m_Desc.Height || m_InScene))
    return m_Context->Refuse(call, "depth surfaces copy whole, same-sized and outside a scene");
  if (m_Health == Health::kOperational)
  {
    // Nearest sample of each destination pixel's centre.
    LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    for (LONG y = 0; y < dh; ++y)
      for (LONG x = 0; x < dw; ++x)
      {
        // Works in half pixels: the centre of pixel x is 2x + 1 halves. Shrinking 4 pixels to 2
        // reads columns 1 and 3; stretching 2 to 4 reads 0, 0, 1, 1. The result stays below sw,
        // and the 64-bit product does not overflow.
        LONG sx = s.left + static_cast<LONG>((2 * x + 1) * static_cast<int64_t>(sw) / (2 * dw));
        LONG sy = s.top + static_cast<LONG>((2 * y + 1) * static_cast<int64_t>(sh) / (2 * dh));
        std::memcpy(to->m_Bytes.data() + static_cast<size_t>(d.top + y) * to->m_Pitch + static_cast<size_t>(d.left + x) * info.blockBytes,
                    from->m_Bytes.data() + static_cast<size_t>(sy) * from->m_Pitch + static_cast<size_t>(sx) * info.blockBytes,
                    info.blockBytes);
      }
  }
  return m_Context->Record(call, D3D_OK);
}

// --- Fixed-function and pipeline state -------------------------------------------
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
  if (!IsValidTransform(state) || matrix == nullptr)
    return Refuse("transform " + std::to_string(state) + " out of range or no matrix", "SetTransform", state, matrix);
  // Only transforms that were set have an entry, which keeps the wide range of world matrices from
  // taking up space.
  m_Transforms[state] = *matrix;
  return Ok("SetTransform", state, matrix);
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
  if (!IsValidTransform(state) || matrix == nullptr)
    return Refuse("transform " + std::to_string(state) + " out of range or no matrix", "GetTransform", state, matrix);
  auto found = m_Transforms.find(state);
  *matrix = found != m_Transforms.end() ? found->second : Identity();
  return Ok("GetTransform", state, matrix);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* v)
{
  if (v == nullptr)
    return Refuse("no viewport", "SetViewport", v);
  // Built only after the null check, as it reads the fields of the viewport for the record.
  std::string call = CallText("SetViewport", v->X, v->Y, v->Width, v->Height, v->MinZ, v->MaxZ);
  const Surface* target = m_Targets[0];
  // The sums are done in 64 bits, since X = 4294967295 and Width = 2 would wrap to 1 and pass. The
  // depth test is written as a negated condition so that a NaN, for which each comparison is
  // false, is refused too.
  if (v->Width == 0 || v->Height == 0 || static_cast<uint64_t>(v->X) + v->Width > target->m_Desc.Width ||
      static_cast<uint64_t>(v->Y) + v->Height > target->m_Desc.Height || !(v->MinZ >= 0.0f && v->MinZ <= v->MaxZ && v->MaxZ <= 1.0f))
    return m_Context->Refuse(call, "viewport outside render target 0 or depth range outside 0..1");
  m_Viewport = *v;
  return m_Context->Record(call, D3D_OK);
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
  if (viewport == nullptr)
    return Refuse("no record", "GetViewport", viewport);
  *viewport = m_Viewport;
  return Ok("GetViewport", viewport);
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material)
{
  if (material == nullptr)
    return Refuse("no material", "SetMaterial", material);
  m_Material = *material;
  return Ok("SetMaterial", material);
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material)
{
  if (material == nullptr)
    return Refuse("no record", "GetMaterial", material);
  *material = m_Material;
  return Ok("GetMaterial", material);
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
  if (light == nullptr || index >= kMaxLights || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
    return Refuse("light index or type out of range", "SetLight", index, light);
  // Only the description is replaced. A new entry starts disabled, and a light that was already
  // enabled stays so.
  m_Lights[index].first = *light;
  return Ok("SetLight", index, light);
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light)
{
  auto found = m_Lights.find(index);
  // Succeeds for a light that was set and also for one that LightEnable created.
  if (light == nullptr || found == m_Lights.end())
    return Refuse("light never set", "GetLight", index, light);
  *light = found->second.first;
  return Ok("GetLight", index, light);
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
  if (index >= kMaxLights)
    return Refuse("light index out of range", "LightEnable", index, enable);
  auto found = m_Lights.find(index);
  // The entry is made even when the call disables the light, so GetLight and GetLightEnable
  // succeed for that index afterwards.
  if (found == m_Lights.end())
  {
    // Enabling a light never set gives the default white directional light.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    found = m_Lights.emplace(index, std::make_pair(light, FALSE)).first;
  }
  // Any non-zero value is stored as TRUE, so GetLightEnable gives back exactly TRUE or FALSE.
  found->second.second = enable != 0 ? TRUE : FALSE;
  return Ok("LightEnable", index, enable);
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable)
{
  auto found = m_Lights.find(index);
  if (enable == nullptr || found == m_Lights.end())
    return Refuse("light never set", "GetLightEnable", index);
  *enable = found->second.second;
  return Ok("GetLightEnable", index);
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane)
{
  if (index >= m_ClipPlanes.size() || plane == nullptr)
    return Refuse("clip plane " + std::to_string(index) + " out of range", "SetClipPlane", index, plane);
  // Reads exactly four floats. The record then shows the values themselves and not the pointer.
  std::copy(plane, plane + 4, m_ClipPlanes[index].begin());
  return Ok("SetClipPlane", index, plane[0], plane[1], plane[2], plane[3]);
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
  if (!IsValidRenderState(state))
    return Refuse("render state " + std::to_string(state) + " out of range", "SetRenderState", state, value);
  // Only the state number is checked; the value is stored as given and comes back unchanged from
  // GetRenderState.
  m_RenderStates[state] = value;
  return Ok("SetRenderState", state, value);
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
  if (!IsValidRenderState(state) || value == nullptr)
    return Refuse("render state " + std::to_string(state) + " out of range", "GetRenderState", state);
  *value = m_RenderStates[state];
  return Ok("GetRenderState", state);
}

HRESULT Device::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
  int32_t slot = SamplerSlot(sampler);
  if (slot < 0)
    return Refuse("sampler " + std::to_string(sampler) + " out of range", "SetTexture", sampler, texture);
  // Only textures of this implementation are bound, because the device needs their TextureData, as
  // UpdateTexture does. Null is accepted and empties the slot.
  if (texture != nullptr && AsTextureData(texture) == nullptr)
    return Refuse("foreign texture", "SetTexture", sampler, texture);
  Bind(m_Textures[slot], texture);
  return Ok("SetTexture", sampler, texture);
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
  if (stage >= kD3DTextureStageCount || !IsValidStageState(type))
    return Refuse("stage " + std::to_string(stage) + " or state " + std::to_string(type) + " out of range",
                  "SetTextureStageState", stage, type, value);
  m_StageStates[stage][type] = value;
  return Ok("SetTextureStageState", stage, type, value);
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
  if (stage >= kD3DTextureStageCount || !IsValidStageState(type) || value == nullptr)
    return Refuse("stage or state out of range", "GetTextureStageState", stage, type);
  *value = m_StageStates[stage][type];
  return Ok("GetTextureStageState", stage, type);
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
  int32_t slot = SamplerSlot(sampler);
  // The type indexes the table directly. State 0 does not exist, so usable types run from 1 to
  // kD3DSamplerStateCount minus 1.
  if (slot < 0 || type == 0 || type >= kD3DSamplerStateCount)
    return Refuse("sampler " + std::to_string(sampler) + " or state " + std::to_string(type) + " out of range",
                  "SetSamplerState", sampler, type, value);
  m_SamplerStates[slot][type] = value;
  return Ok("SetSamplerState", sampler, type, value);
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
  int32_t slot = SamplerSlot(sampler);
  if (slot < 0 || type == 0 || type >= kD3DSamplerStateCount || value == nullptr)
    return Refuse("sampler or state out of range", "GetSamplerState", sampler, type);
  *value = m_SamplerStates[slot][type];
  return Ok("GetSamplerState", sampler, type);
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
  // An empty rectangle with equal edges is accepted, and with the scissor test on Clear then
  // touches no pixels. The size of the target is not considered here, as Clear cuts its areas to
  // each surface.
  if (rect == nullptr || rect->left > rect->right || rect->top > rect->bottom)
    return Refuse("no or inverted rectangle", "SetScissorRect", rect);
  m_Scissor = *rect;
  return Ok("SetScissorRect", rect->left, rect->top, rect->right, rect->bottom);
}

HRESULT Device::GetScissorRect(RECT* rect)
{
  if (rect == nullptr)
    return Refuse("no record", "GetScissorRect");
  *rect = m_Scissor;
  return Ok("GetScissorRect");
}

// --- Geometry and shaders ---------------------------------------------------------
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
  VertexDeclaration* decl = dynamic_cast<VertexDeclaration*>(declaration);
  if (declaration != nullptr && decl == nullptr)
    return Refuse("foreign declaration", "SetVertexDeclaration", declaration);
  Bind(m_Declaration, decl);
  // A declaration and an FVF code exclude each other: setting one clears the other, so the last
  // call decides the vertex layout.
  m_Fvf = 0;
  return Ok("SetVertexDeclaration", declaration);
}

// Drops the bound declaration even for a code of 0, which leaves the device with neither kind of
// layout.
HRESULT Device::SetFVF(DWORD fvf)
{
  Bind(m_Declaration, static_cast<VertexDeclaration*>(nullptr));
  m_Fvf = fvf;
  return Ok("SetFVF", fvf);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
  VertexBuffer* vb = dynamic_cast<VertexBuffer*>(buffer);
  // Checked against the adapter's limit and against the size of m_Streams, since the profile could
  // report more streams than the array holds.
  if (stream >= m_Profile.caps.MaxStreams || stream >= kD3DMaxStreams)
    return Refuse("stream " + std::to_string(stream) + " out of range", "SetStreamSource", stream, buffer, offset, stride);
  if (buffer != nullptr && vb == nullptr)
    return Refuse("foreign buffer", "SetStreamSource", stream, buffer, offset, stride);
  // An offset equal to the buffer's size is still accepted; one byte more is refused. Without a
  // buffer there is no size to compare with, so the offset is not checked.
  if (stride > m_Profile.caps.MaxStreamStride || (vb != nullptr && offset > vb->m_Memory.bytes.size()))
    return Refuse("stride or offset out of range", "SetStreamSource", stream, buffer, offset, stride);
  Bind(m_Streams[stream].buffer, vb);
  m_Streams[stream].offset = offset;
  m_Streams[stream].stride = stride;
  return Ok("SetStreamSource", stream, buffer, offset, stride);
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
  if (stream >= kD3DMaxStreams || buffer == nullptr || offset == nullptr || stride == nullptr)
    return Refuse("stream out of range or no record", "GetStreamSource", stream);
  *buffer = m_Streams[stream].buffer;
  // The caller gets a reference of its own and must release it. An empty stream returns null and
  // still succeeds.
  if (*buffer != nullptr)
    (*buffer)->AddRef();
  *offset = m_Streams[stream].offset;
  *stride = m_Streams[stream].stride;
  return Ok("GetStreamSource", stream);
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer)
{
  // The cast gives null for a null pointer as well, so the next line looks at both pointers: null
  // unbinds, and a buffer of another class is refused.
  IndexBuffer* ib = dynamic_cast<IndexBuffer*>(buffer);
  if (buffer != nullptr && ib == nullptr)
    return Refuse("foreign buffer", "SetIndices", buffer);
  Bind(m_Indices, ib);
  return Ok("SetIndices", buffer);
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software)
{
  if ((m_BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) == 0)
    return Refuse("device not made with mixed vertex processing", "SetSoftwareVertexProcessing", software);
  // Stored as exactly TRUE or FALSE, whatever non-zero value came in.
  m_SoftwareVertexProcessing = software != FALSE ? TRUE : FALSE;
  return Ok("SetSoftwareVertexProcessing", software);
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader)
{
  VertexShader* vs = dynamic_cast<VertexShader*>(shader);
  if (shader != nullptr && vs == nullptr)
    return Refuse("foreign shader", "SetVertexShader", shader);
  Bind(m_VertexShader, vs);
  return Ok("SetVertexShader", shader);
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
  PixelShader* ps = dynamic_cast<PixelShader*>(shader);
  if (shader != nullptr && ps == nullptr)
    return Refuse("foreign shader", "SetPixelShader", shader);
  Bind(m_PixelShader, ps);
  return Ok("SetPixelShader", shader);
}

// Shared by the float, integer and boolean setters. N is deduced from the register type: 4 values
// for floats and integers, 1 for booleans, so count always means registers.
template <typename T, size_t N>
HRESULT Device::SetConstants(const char* method, std::vector<std::array<T, N>>& registers, UINT start, const T* data,
                             UINT count)
{
  std::string call = CallText(method, start, static_cast<const void*>(data), count);
  // The sum is done in 64 bits so that a large start cannot wrap round. With 256 registers, start
  // 250 and count 6 fits, while count 7 is refused and reported as 250..257, the end being
  // exclusive.
  if (data == nullptr || static_cast<uint64_t>(start) + count > registers.size())
    return m_Context->Refuse(call, "registers " + std::to_string(start) + ".." +
                                     std::to_string(static_cast<uint64_t>(start) + count) + " out of range (" +
                                     std::to_string(registers.size()) + ")");
  // Register start + i takes the values from N * i on: floats with start 4 and count 2 put data[0]
  // to data[3] in register 4 and data[4] to data[7] in register 5.
  for (UINT i = 0; i < count; ++i)
    std::copy(data + N * i, data + N * (i + 1), registers[start + i].begin());
  return m_Context->Record(call, D3D_OK);
}

// Takes registers of four values only, so it serves the float and integer getters and cannot be
// used for the boolean registers. data must have room for 4 * count values.
template <typename T>
HRESULT Device::GetConstants(const char* method, const std::vector<std::array<T, 4>>& registers, UINT start, T* data,
                             UINT count)
{
  if (data == nullptr || static_cast<uint64_t>(start) + count > registers.size())
    return Refuse("registers out of range", method, start, count);
  for (UINT i = 0; i < count; ++i)
    std::copy(registers[start + i].begin(), registers[start + i].end(), data + 4 * i);
  return Ok(method, start, count);
}

// This and the methods below only choose the register file and pass their own name on, so that
// records and refusals show the call the application made.
HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
  return SetConstants("SetVertexShaderConstantF", m_VertexConstants.f, start, data, count);
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
  return GetConstants("GetVertexShaderConstantF", m_VertexConstants.f, start, data, count);
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int32_t* data, UINT count)
{
  return SetConstants("SetVertexShaderConstantI", m_VertexConstants.i, start, data, count);
}

HRESULT Device::GetVertexShaderConstantI(UINT start, int32_t* data, UINT count)
{
  return GetConstants("GetVertexShaderConstantI", m_VertexConstants.i, start, data, count);
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
  return SetConstants("SetVertexShaderConstantB", m_VertexConstants.b, start, data, count);
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
  return SetConstants("SetPixelShaderConstantF", m_PixelConstants.f, start, data, count);
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
  return GetConstants("GetPixelShaderConstantF", m_PixelConstants.f, start, data, count);
}

HRESULT Device::SetPixelShaderConstantI(UINT start, const int32_t* data, UINT count)
{
  return SetConstants("SetPixelShaderConstantI", m_PixelConstants.i, start, data, count);
}

HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
  return SetConstants("SetPixelShaderConstantB", m_PixelConstants.b, start, data, count);
}
}

// Gives tests or tools the inspection side of a device. The result is null for a null pointer or a
// device of another class. No reference is added, so it can be used only while the caller keeps
// the device alive.
D3D9ReferenceInspector* GetD3D9ReferenceInspector(IDirect3DDevice9* device)
{
  return dynamic_cast<d3d9ref::Device*>(device);
}
