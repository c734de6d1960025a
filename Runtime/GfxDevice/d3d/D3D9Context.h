#pragma once
// The process-wide Direct3D 9 context: the library ("d3d9.dll", through the
// module loader), the Direct3D object, the adapter and device type, and the
// format combinations the adapter offers. Initialisation fails, with a log
// line naming why, when the library, its entry point, the SDK version, the
// display mode, the device type or every format combination is missing; the
// device factory then falls back to OpenGL.

#include <cstdint>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"

struct D3D9DeviceCombo
{
  D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
  D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
  bool windowed = false;
  std::vector<D3DFORMAT> depthFormats;
  std::vector<D3DMULTISAMPLE_TYPE> multisampleTypes;
  std::vector<DWORD> multisampleQualities;
  std::vector<std::pair<D3DFORMAT, D3DMULTISAMPLE_TYPE>> depthMultisampleConflicts;
  bool presentImmediate = false;
  bool presentIntervalOne = false;
};

bool InitializeD3D(int32_t deviceType);
void ShutdownD3D();
IDirect3D9* GetD3DObject();
D3DDEVTYPE GetD3DDeviceType();
UINT GetD3DAdapter();
D3DFORMAT GetD3DDefaultDisplayFormat();
const std::vector<D3D9DeviceCombo>& GetD3DDeviceCombos();

// The text of a Direct3D result; codes outside the table are formatted into
// one static buffer, valid until the next such call.
const char* GetD3D9Error(HRESULT hr);
