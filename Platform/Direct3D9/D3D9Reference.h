#pragma once
// Controls of the reference Direct3D 9 implementation, for tests and tools:
// the adapter profile it answers with, the fault script, where its log lines
// go, and a view of a device's call log and frame traces.
//
// There is no hardware device: CheckDeviceType, GetDeviceCaps and
// CreateDevice refuse D3DDEVTYPE_HAL with D3DERR_NOTAVAILABLE, as on a
// machine without acceleration. The reference type records every call with
// its arguments, keeps the state that was set and real memory behind every
// lock, and refuses misuse with D3DERR_INVALIDCALL and a log line.
//
// Fault script, one rule a line ('#' starts a comment):
//   lose <Method> <n>           the n-th call of Method (counted from when the
//                               script was set) loses the device and answers
//                               D3DERR_DEVICELOST
//   lost-polls <k>              after a loss, TestCooperativeLevel answers
//                               D3DERR_DEVICELOST k times, then
//                               D3DERR_DEVICENOTRESET until a Reset
//   fail <Method> <n> [answer]  from the n-th call of Method on, it answers
//                               the given result: lost, notreset,
//                               outofvideomemory (the default), outofmemory,
//                               notavailable or invalidcall
//   query-polls <k>             queries answer S_FALSE k times before their data
//
// A process that cannot be driven from a test (the player) takes the same
// controls from its environment at the first Direct3DCreate9:
// BRIMO_D3D9_FAULT_SCRIPT names a file holding a fault script, and
// BRIMO_D3D9_CALL_LOG a file that receives every recorded call as a line
// (" !" marks a call not answered D3D_OK), flushed at each Present.

#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Platform/Direct3D9/FrameTrace.h"

// Selects the named adapter profile for Direct3D objects made from now on;
// false (and no change) for an unknown name. "reference" is the default.
bool SetD3D9AdapterProfile(const std::string& name);
std::string GetD3D9AdapterProfileName();
// The video memory the selected adapter has (what the system would report
// for it; the device's available texture memory).
uint32_t GetD3D9AdapterProfileVideoMemoryMB();
std::vector<std::string> GetD3D9AdapterProfileNames();

// Replaces the fault script and restarts its call counts; an empty text
// clears it. False with error set for a malformed script, which changes nothing.
bool SetD3D9FaultScript(const std::string& text, std::string* error);

// Where refusals and notes go (one line, no newline); null restores stderr.
typedef void (*D3D9LogSink)(const char* line, void* user);
void SetD3D9LogSink(D3D9LogSink sink, void* user);

struct D3D9Call
{
  std::string text;  // "SetRenderState(27, 1)": method and arguments, objects as #id
  HRESULT result = D3D_OK;
};

// The recording side of a reference device.
class D3D9ReferenceInspector
{
public:
  virtual const std::vector<D3D9Call>& GetCalls() const = 0;
  virtual void ClearCalls() = 0;
  // Frames ended by Present, oldest first, and the frame being drawn.
  virtual const std::vector<FrameTrace>& GetFrames() const = 0;
  virtual const FrameTrace& GetCurrentFrame() const = 0;
  virtual void ClearFrames() = 0;

protected:
  virtual ~D3D9ReferenceInspector() = default;
};

// The inspector of a device this library made; null for any other.
D3D9ReferenceInspector* GetD3D9ReferenceInspector(IDirect3DDevice9* device);
