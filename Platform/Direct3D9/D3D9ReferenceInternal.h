#pragma once
// Shared pieces of the reference implementation: format facts, adapter
// profiles, the process-wide fault script and log, and the context a device
// shares with its resources (call log, live-resource counts).

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Platform/Win32/CallText.h"

namespace d3d9ref
{
// --- Formats
struct FormatInfo
{
  const char* name = nullptr;  // null: not a format this device knows
  uint32_t blockBytes = 0;     // bytes of one pixel, or of one 4x4 block when compressed
  bool compressed = false;
  bool depth = false;
  uint32_t stencilBits = 0;
};
FormatInfo GetFormatInfo(D3DFORMAT format);
// Bytes of one row of pixels (or blocks) and the number of such rows.
uint32_t RowPitch(D3DFORMAT format, uint32_t width);
uint32_t RowCount(D3DFORMAT format, uint32_t height);
// The colour written into one pixel of the format; false when the format
// holds no colour the device can write.
bool PackColor(D3DFORMAT format, D3DCOLOR color, uint8_t* out);
bool PackDepthStencil(D3DFORMAT format, bool writeDepth, float z, bool writeStencil, uint32_t stencil, uint8_t* pixel);

// --- Adapter profiles
struct AdapterProfile
{
  const char* name;
  const char* driver;
  const char* description;
  uint32_t vendorId;
  uint32_t deviceId;
  uint64_t driverVersion;
  uint32_t videoMemoryMB;
  D3DDISPLAYMODE desktop;
  std::vector<D3DDISPLAYMODE> modes;
  std::vector<D3DFORMAT> textureFormats;
  std::vector<D3DFORMAT> renderTargetFormats;
  std::vector<D3DFORMAT> depthFormats;
  std::vector<D3DFORMAT> vertexTextureFormats;
  uint32_t maxSamples;
  D3DCAPS9 caps;
  // Every adapter of a profile answers alike; only the count differs.
  uint32_t adapterCount = 1;
};
const AdapterProfile& CurrentProfile();
// Float constant registers of the pixel shader model in the caps.
uint32_t PixelFloatConstantCount(const D3DCAPS9& caps);

// --- Log and fault script
void LogLine(const std::string& line);
struct FaultAnswer
{
  HRESULT result;
  bool losesDevice;
};
// Counts a call of the method and answers the scripted fault, if any.
std::optional<FaultAnswer> CheckFault(const char* method);
uint32_t LostPolls();
uint32_t QueryPolls();

// --- Call text
using calltext::ArgText;
using calltext::CallText;
using calltext::Identified;
using calltext::JoinArgs;

// What a device shares with every object it made: the objects outlive the
// device when the caller still holds them.
// The call-log file named by BRIMO_D3D9_CALL_LOG (null when unset): every
// recorded call is written to it as a line, so a test can follow a player
// running in another process.
void WriteCallLogLine(const std::string& text, HRESULT result);
// Reads BRIMO_D3D9_FAULT_SCRIPT (a fault-script file) and
// BRIMO_D3D9_CALL_LOG once per process, at the first Direct3DCreate9.
void ApplyEnvironmentControls();

struct DeviceContext
{
  // A long run keeps the newest calls only: the oldest half goes when the
  // log reaches this size.
  static constexpr size_t kMaxKeptCalls = size_t(1) << 20;

  std::vector<D3D9Call> calls;
  uint64_t recordedCalls = 0;
  uint32_t nextObjectId = 1;
  uint32_t liveDefaultPoolResources = 0;
  // Occlusion queries count the samples of the draws between their begin and
  // end; timestamps read a clock that advances with every recorded call
  // (recordedCalls).
  uint64_t samplesDrawn = 0;

  HRESULT Record(std::string text, HRESULT result)
  {
    ++recordedCalls;
    WriteCallLogLine(text, result);
    if (calls.size() >= kMaxKeptCalls)
      calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(calls.size() / 2));
    calls.push_back({std::move(text), result});
    return result;
  }
  // Misuse: logged with the reason, recorded, answered D3DERR_INVALIDCALL.
  HRESULT Refuse(std::string text, const std::string& reason)
  {
    LogLine("d3d9: " + text + " refused: " + reason);
    return Record(std::move(text), D3DERR_INVALIDCALL);
  }
};
typedef std::shared_ptr<DeviceContext> ContextPtr;

// Reference counting for every interface of this library; the last Release
// deletes. Objects owned by a container (texture levels) forward their counts
// to it.
template <typename Interface>
class RefCounted : public Interface, public Identified
{
public:
  explicit RefCounted(DeviceContext* context) { m_Id = context != nullptr ? context->nextObjectId++ : 0; }
  ULONG AddRef() override
  {
    if (m_Container != nullptr)
      return m_Container->AddRef();
    return ++m_Count;
  }
  ULONG Release() override
  {
    if (m_Container != nullptr)
      return m_Container->Release();
    ULONG left = --m_Count;
    if (left == 0)
      delete this;
    return left;
  }
  IUnknown* m_Container = nullptr;

protected:
  std::atomic<ULONG> m_Count{1};
};

// A null-safe AddRef/Release pair for bindings.
template <typename T>
void Bind(T*& slot, T* object)
{
  if (object != nullptr)
    object->AddRef();
  if (slot != nullptr)
    slot->Release();
  slot = object;
}

IDirect3DDevice9* CreateReferenceDevice(const AdapterProfile& profile, DWORD behaviorFlags,
                                        const D3DPRESENT_PARAMETERS& parameters, std::string* refusal);
}
