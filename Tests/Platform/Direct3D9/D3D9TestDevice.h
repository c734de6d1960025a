/*
 * Base fixture that gives each test a fresh reference device and collects its log lines in m_Log.
 * SetUp installs the log sink and an empty fault script before it creates the device; TearDown
 * releases the device and then undoes both. Tests that need geometry call BindPositions and have
 * to pair it with ReleaseBound while the device is still alive.
 */
#pragma once
// A reference device for tests: a 64 x 32 windowed back buffer with a D24S8
// depth buffer, the log lines the stand-in wrote, and the device's inspector.

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"

class D3D9DeviceTest : public ::testing::Test
{
public:
  void SetUp() override
  {
    SetD3D9LogSink(&Collect, &m_Log);
    ASSERT_TRUE(SetD3D9FaultScript("", nullptr));
    m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, m_D3D);
    ASSERT_EQ(D3D_OK, m_D3D->CreateDevice(0, D3DDEVTYPE_REF, Window(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                          &m_Parameters, &m_Device));
    m_Inspector = GetD3D9ReferenceInspector(m_Device);
    ASSERT_NE(nullptr, m_Inspector);
  }
  void TearDown() override
  {
    // The device goes before the Direct3D object, and the sink last, so that lines logged during
    // release still reach m_Log. The sink must not outlast the fixture, because it holds a pointer
    // to m_Log.
    if (m_Device != nullptr)
      m_Device->Release();
    m_D3D->Release();
    SetD3D9FaultScript("", nullptr);
    SetD3D9LogSink(nullptr, nullptr);
  }

  // A fixed non-null value; no window is created for it.
  static HWND Window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }
  static void Collect(const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); }

  // The call texts recorded so far.
  std::vector<std::string> CallTexts() const
  {
    std::vector<std::string> texts;
    for (const D3D9Call& call : m_Inspector->GetCalls())
      texts.push_back(call.text);
    return texts;
  }

  // A vertex buffer of float3 positions with one declaration for them.
  void BindPositions(uint32_t vertexCount)
  {
    ASSERT_EQ(D3D_OK, m_Device->CreateVertexBuffer(vertexCount * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_Vertices, nullptr));
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(D3D_OK, m_Device->CreateVertexDeclaration(elements, &m_Declaration));
    ASSERT_EQ(D3D_OK, m_Device->SetVertexDeclaration(m_Declaration));
    ASSERT_EQ(D3D_OK, m_Device->SetStreamSource(0, m_Vertices, 0, 12));
  }
  void ReleaseBound()
  {
    // Unbinding drops the device's own references first. The pointers are nulled at the end, so a
    // second call releases nothing twice.
    m_Device->SetStreamSource(0, nullptr, 0, 0);
    m_Device->SetVertexDeclaration(nullptr);
    if (m_Vertices != nullptr)
      m_Vertices->Release();
    if (m_Declaration != nullptr)
      m_Declaration->Release();
    m_Vertices = nullptr;
    m_Declaration = nullptr;
  }

  D3DPRESENT_PARAMETERS m_Parameters{64, 32, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_DISCARD,
                                     Window(), TRUE, TRUE, D3DFMT_D24S8, 0, 0, D3DPRESENT_INTERVAL_DEFAULT};
  std::vector<std::string> m_Log;
  IDirect3D9* m_D3D = nullptr;
  IDirect3DDevice9* m_Device = nullptr;
  D3D9ReferenceInspector* m_Inspector = nullptr;
  IDirect3DVertexBuffer9* m_Vertices = nullptr;
  IDirect3DVertexDeclaration9* m_Declaration = nullptr;
};
