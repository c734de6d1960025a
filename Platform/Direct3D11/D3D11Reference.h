#pragma once
// Controls of the recording Direct3D 11 implementation, for tests and tools.
//
// D3D11CreateDevice answers the hardware driver type (the only one the engine
// asks for) with a device at the feature level of the selected adapter
// profile; every other driver type is unsupported. The device and its
// immediate context record every call with its arguments, keep real memory
// behind buffers (so a test can read what was written through Map), keep
// shader byte code opaque but refuse empty code, and draw nothing.
//
// Any one entry point can be made to fail (E_FAIL) by name, which lets a test
// break device creation at each of its steps: "D3D11CreateDevice",
// "QueryInterface" (device to DXGI device), "GetAdapter", "GetParent"
// (adapter to factory), "CreateSwapChain", or any Create* method.
//
// A process that cannot be driven from a test (the player) takes the same
// controls from its environment at the first D3D11CreateDevice:
// BRIMO_D3D11_PROFILE names the adapter profile, BRIMO_D3D11_FAIL the failing
// entry point, and BRIMO_D3D11_CALL_LOG a file that receives every recorded
// call as a line (" !" marks a call that did not succeed), flushed at Present.

#include <cstdint>
#include <string>
#include <vector>
#include "Platform/Direct3D11/D3D11Api.h"

struct D3D11AdapterProfile
{
  const char* name;
  const char* description;  // UTF-8 here; the adapter hands it out as UTF-16
  uint32_t vendorId;
  uint32_t deviceId;
  uint32_t videoMemoryMB;
  D3D_FEATURE_LEVEL featureLevel;
};

// Selects the named profile for devices made from now on; false (and no
// change) for an unknown name. "hardware-11-0" is the default.
bool SetD3D11AdapterProfile(const std::string& name);
const D3D11AdapterProfile& GetD3D11AdapterProfile();
std::vector<std::string> GetD3D11AdapterProfileNames();

// The entry point that answers E_FAIL from now on; empty for none.
void SetD3D11FailingCall(const std::string& method);

// Where refusals go (one line, no newline); null restores stderr.
typedef void (*D3D11LogSink)(const char* line, void* user);
void SetD3D11LogSink(D3D11LogSink sink, void* user);

struct D3D11Call
{
  std::string text;  // "DrawIndexed(36, 0, 0)": method and arguments, objects as #id
  HRESULT result = S_OK;
};

// The recording side of a device.
class D3D11Recording
{
public:
  virtual const std::vector<D3D11Call>& GetCalls() const = 0;
  virtual void ClearCalls() = 0;
  // The bytes a buffer holds now; empty for an object this device did not make.
  virtual std::vector<uint8_t> GetBufferBytes(ID3D11Buffer* buffer) const = 0;
  virtual uint32_t GetPresentCount() const = 0;

protected:
  virtual ~D3D11Recording() = default;
};

// The recording of a device this library made; null for any other.
D3D11Recording* GetD3D11Recording(ID3D11Device* device);
