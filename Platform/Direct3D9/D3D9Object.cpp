// The Direct3D object: adapter questions answered from the current profile,
// and device creation. Only the reference device type exists.
#include <algorithm>
#include <cstring>
#include "Platform/Direct3D9/D3D9ReferenceInternal.h"

namespace d3d9ref
{
namespace
{
bool Contains(const std::vector<D3DFORMAT>& formats, D3DFORMAT format)
{
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// CheckDeviceType also wants a mode in the profile, so passing here does not yet make a format
// usable for display.
bool IsDisplayFormat(D3DFORMAT format)
{
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
         format == D3DFMT_A2R10G10B10;
}

// A back buffer of the display format or of its alpha variant.
bool MatchesDisplay(D3DFORMAT display, D3DFORMAT backBuffer)
{
  // The alpha variant is accepted only on the back buffer side: an X8R8G8B8 display takes an
  // A8R8G8B8 back buffer, but not the reverse.
  return backBuffer == display || (display == D3DFMT_X8R8G8B8 && backBuffer == D3DFMT_A8R8G8B8) ||
         (display == D3DFMT_X1R5G5B5 && backBuffer == D3DFMT_A1R5G5B5);
}

// Every answer comes from the profile that was current at construction. Selecting another profile
// later affects only objects created after that, so one object never mixes the data of two
// adapters.
class Direct3D : public RefCounted<IDirect3D9>
{
public:
  Direct3D() : RefCounted<IDirect3D9>(nullptr), m_Profile(CurrentProfile()) {}

  UINT GetAdapterCount() override { return m_Profile.adapterCount; }

  // The adapter index is only range-checked: a profile with two adapters reports the same identity
  // and device name for both.
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
  {
    if (adapter >= m_Profile.adapterCount || id == nullptr)
      return Refuse("GetAdapterIdentifier", "no such adapter or no record");
    // Clears the fields that are not filled below, so the caller reads zeros there and not
    // leftovers.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "%s", m_Profile.driver);
    std::snprintf(id->Description, sizeof(id->Description), "%s", m_Profile.description);
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY1");
    id->DriverVersion = m_Profile.driverVersion;
    id->VendorId = m_Profile.vendorId;
    id->DeviceId = m_Profile.deviceId;
    return D3D_OK;
  }

  // Returns the size of the same filtered list that EnumAdapterModes indexes, so valid mode
  // numbers run from 0 to this count minus one. The standard list has 6 sizes at 2 rates, giving
  // 12 modes for X8R8G8B8 and 0 for a format it lacks.
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
  {
    return adapter < m_Profile.adapterCount ? static_cast<UINT>(ModesOf(format).size()) : 0;
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override
  {
    std::vector<D3DDISPLAYMODE> modes = ModesOf(format);
    // The list is built before the checks, but an entry is read only after the index has passed;
    // an empty list refuses every mode number.
    if (adapter >= m_Profile.adapterCount || out == nullptr || mode >= modes.size())
      return Refuse("EnumAdapterModes", "mode " + std::to_string(mode) + " out of range");
    *out = modes[mode];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override
  {
    if (adapter >= m_Profile.adapterCount || out == nullptr)
      return Refuse("GetAdapterDisplayMode", "no such adapter or no record");
    *out = m_Profile.desktop;
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override
  {
    if (HRESULT hr = CheckAdapter(adapter, type); hr != D3D_OK)
      return hr;
    // A window shares the desktop, so its format must equal the desktop's; full screen may switch
    // to another format that has modes. With an X8R8G8B8 desktop, R5G6B5 fails windowed but can
    // pass full screen. A2R10G10B10 is a display format, yet fails here when the profile lists no
    // mode for it.
    if (!IsDisplayFormat(adapterFormat) || (windowed != 0 && adapterFormat != m_Profile.desktop.Format) ||
        ModesOf(adapterFormat).empty())
      return D3DERR_NOTAVAILABLE;
    return MatchesDisplay(adapterFormat, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  // The usage flags are tested in a fixed order, and the first one found picks the format list:
  // depth-stencil, then render target, then vertex texture, then plain texture. Flags further down
  // that order are not examined.
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format) override
  {
    if (HRESULT hr = CheckAdapter(adapter, type); hr != D3D_OK)
      return hr;
    if (!IsDisplayFormat(adapterFormat))
      return D3DERR_NOTAVAILABLE;
    bool ok;
    // Any listed depth format works as a surface. As a texture, only INTZ and D16 can pass, and
    // only if the profile also lists them as texture formats; the default profile does so for INTZ
    // but not for D16.
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)
      ok = Contains(m_Profile.depthFormats, format) &&
           (resourceType == D3DRTYPE_SURFACE ||
            ((format == kD3DFmtINTZ || format == D3DFMT_D16) && Contains(m_Profile.textureFormats, format)));
    else if ((usage & D3DUSAGE_RENDERTARGET) != 0)
      ok = Contains(m_Profile.renderTargetFormats, format) && resourceType != D3DRTYPE_VOLUMETEXTURE;
    else if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) != 0)
      ok = Contains(m_Profile.vertexTextureFormats, format);
    else
      ok = Contains(m_Profile.textureFormats, format) &&
           (resourceType != D3DRTYPE_VOLUMETEXTURE || (m_Profile.caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                     D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override
  {
    if (HRESULT hr = CheckAdapter(adapter, type); hr != D3D_OK)
      return hr;
    // This refusal and the adapter check return before the quality count is written, so the
    // caller's variable keeps its old value there.
    if (samples > 16)
      return Refuse("CheckDeviceMultiSampleType", "multisample type " + std::to_string(samples) + " out of range");
    bool known = Contains(m_Profile.renderTargetFormats, format) || Contains(m_Profile.depthFormats, format);
    // No multisampling is available for every known format. Otherwise the count must be a power of
    // two within the profile's maximum, which samples & (samples - 1) tests: 4 & 3 is 0 and
    // passes, 6 & 5 is 4 and fails. A maximum of 0 turns off the nonmaskable type too.
    bool ok = known && (samples == D3DMULTISAMPLE_NONE ||
                        (m_Profile.maxSamples != 0 && (samples == D3DMULTISAMPLE_NONMASKABLE ||
                                                       (samples <= m_Profile.maxSamples && (samples & (samples - 1)) == 0))));
    // The count is also written when the answer is no, as 0. The nonmaskable type offers two
    // quality levels, the others one.
    if (qualityLevels != nullptr)
      *qualityLevels = ok ? (samples == D3DMULTISAMPLE_NONMASKABLE ? 2 : 1) : 0;
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  // Each format is checked against its own list, so any listed target matches any listed depth
  // format.
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                 D3DFORMAT depth) override
  {
    if (HRESULT hr = CheckAdapter(adapter, type); hr != D3D_OK)
      return hr;
    return IsDisplayFormat(adapterFormat) && Contains(m_Profile.renderTargetFormats, target) &&
               Contains(m_Profile.depthFormats, depth)
             ? D3D_OK
             : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
  {
    if (HRESULT hr = CheckAdapter(adapter, type); hr != D3D_OK)
      return hr;
    if (caps == nullptr)
      return Refuse("GetDeviceCaps", "no record");
    *caps = m_Profile.caps;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override
  {
    // Cleared before any check, so every failing path leaves the caller with a null device.
    if (device != nullptr)
      *device = nullptr;
    if (HRESULT hr = CheckAdapter(adapter, type); hr != D3D_OK)
      return hr;
    if (parameters == nullptr || device == nullptr)
      return Refuse("CreateDevice", "no present parameters or no device pointer");
    if (focus == nullptr && parameters->hDeviceWindow == nullptr)
      return Refuse("CreateDevice", "no window");
    // Asked only after the arguments have passed, so an invalid call gets its own refusal and
    // never reaches the fault check.
    if (std::optional<FaultAnswer> fault = CheckFault("CreateDevice"))
      return fault->result;
    // Receives the reason from CreateReferenceDevice and is logged only when no device came back.
    std::string refusal;
    *device = CreateReferenceDevice(m_Profile, flags, *parameters, &refusal);
    return *device != nullptr ? D3D_OK : Refuse("CreateDevice", refusal);
  }

private:
  // Refers to an entry of the static profile list, which is const once built, so the reference
  // stays valid without a copy.
  const AdapterProfile& m_Profile;

  // Keeps the order of the profile's list, so a mode number means the same mode on every call.
  std::vector<D3DDISPLAYMODE> ModesOf(D3DFORMAT format) const
  {
    std::vector<D3DDISPLAYMODE> modes;
    for (const D3DDISPLAYMODE& mode : m_Profile.modes)
      if (mode.Format == format)
        modes.push_back(mode);
    return modes;
  }

  // No hardware device on this machine; the reference device on every adapter.
  HRESULT CheckAdapter(UINT adapter, D3DDEVTYPE type) const
  {
    // The index is tested before the type, so a bad adapter gives an invalid call even when the
    // type is unsupported too. Neither failure is logged, unlike those that go through Refuse.
    if (adapter >= m_Profile.adapterCount)
      return D3DERR_INVALIDCALL;
    return type == D3DDEVTYPE_REF ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  // Logs the reason and returns the error code in one step, so callers can return its result
  // directly.
  static HRESULT Refuse(const char* method, const std::string& reason)
  {
    LogLine(std::string("d3d9: ") + method + " refused: " + reason);
    return D3DERR_INVALIDCALL;
  }
};
}
}

// C linkage and default visibility keep the name unmangled and exported, so programs can link to
// it or look it up as Direct3DCreate9.
extern "C" __attribute__((visibility("default"))) IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
  if (sdkVersion != D3D_SDK_VERSION)
    return nullptr;
  // Must come before the object is built, because the constructor binds the current profile for
  // good.
  d3d9ref::ApplyEnvironmentControls();
  return new d3d9ref::Direct3D();
}
