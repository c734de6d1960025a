// The recording Direct3D 11 device: creation through the DXGI chain, the
// failure of each creation step, buffer memory behind Map, and refusals.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Platform/Direct3D11/D3D11Reference.h"

namespace
{
// The user pointer is the vector given to SetD3D11LogSink. Each line is copied into a string, so
// the text need not outlive the call.
void Collect(const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); }

// Takes the pointer by reference and clears it, so a second release does nothing. Tests can
// therefore release early and still leave the rest to TearDown.
template <typename T>
void SafeRelease(T*& object)
{
  if (object != nullptr)
    object->Release();
  object = nullptr;
}

// The log sink, the failing call and the adapter profile are set through free functions rather
// than on a device, so they would carry over from one test to the next. The fixture sets them at
// both ends of each test, and keeps the device and context as members so that they are released
// even when an assertion leaves the test early.
class D3D11ReferenceTest : public ::testing::Test
{
public:
  void SetUp() override
  {
    SetD3D11LogSink(&Collect, &m_Log);
    SetD3D11FailingCall("");
    // The profile must be chosen before Create, because the device takes its feature level from
    // it.
    ASSERT_TRUE(SetD3D11AdapterProfile("hardware-11-0"));
  }
  void TearDown() override
  {
    // The device and context go while the sink is still set, so anything logged on release still
    // has a place to go.
    SafeRelease(m_Context);
    SafeRelease(m_Device);
    SetD3D11FailingCall("");
    SetD3D11AdapterProfile("hardware-11-0");
    // The sink points at m_Log, which dies with the fixture, so it must be removed here.
    SetD3D11LogSink(nullptr, nullptr);
  }

  // Fills m_Device and m_Context without releasing what they held, so a test that calls this again
  // must release both first. The level list is null, which leaves the choice of level to the
  // adapter profile.
  HRESULT Create(D3D_FEATURE_LEVEL* level = nullptr)
  {
    return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr,
                             0, D3D11_SDK_VERSION, &m_Device, level, &m_Context);
  }

  // The engine's creation sequence up to the swap chain; the result of the
  // first step that failed, S_OK when all succeeded.
  HRESULT CreateAll()
  {
    // From here on each step runs only if the one before it succeeded. The first failure therefore
    // stays in hr, and it is also the last call in the recording, which is what LastResult reads.
    HRESULT hr = Create();
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory* factory = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    if (SUCCEEDED(hr))
      hr = m_Device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice));
    if (SUCCEEDED(hr))
      hr = dxgiDevice->GetAdapter(&adapter);
    if (SUCCEEDED(hr))
      hr = adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr))
    {
      DXGI_SWAP_CHAIN_DESC desc = {};
      desc.BufferDesc = {64, 32, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
      desc.SampleDesc = {1, 0};
      desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
      desc.BufferCount = 1;
      // A made-up window handle; there is no real window behind it.
      desc.OutputWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
      desc.Windowed = 1;
      hr = factory->CreateSwapChain(m_Device, &desc, &swapChain);
    }
    // Runs on success and on failure alike, since SafeRelease skips what was never created. The
    // device and context stay in the members, so the caller can still read the recording.
    SafeRelease(swapChain);
    SafeRelease(factory);
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    return hr;
  }

  // The caller owns the returned reference and must release it.
  ID3D11Buffer* MakeBuffer(UINT size, D3D11_USAGE usage, UINT bind, UINT cpu, const void* data = nullptr)
  {
    D3D11_BUFFER_DESC desc = {size, usage, bind, cpu, 0, 0};
    D3D11_SUBRESOURCE_DATA initial = {data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    // The data block is passed only when there is data; otherwise the pointer is null, which means
    // no initial contents. This is EXPECT rather than ASSERT because an ASSERT returns without a
    // value and cannot be used in a function that returns one.
    EXPECT_EQ(S_OK, m_Device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer));
    return buffer;
  }

  // Needs a live device with at least one recorded call, as back() on an empty list is undefined.
  std::string LastCall() const { return GetD3D11Recording(m_Device)->GetCalls().back().text; }
  // Methods such as CopyResource and DrawIndexed return nothing, so the recording is the only
  // place where their refusal shows.
  HRESULT LastResult() const { return GetD3D11Recording(m_Device)->GetCalls().back().result; }

  ID3D11Device* m_Device = nullptr;
  ID3D11DeviceContext* m_Context = nullptr;
  // Receives the lines the device logs; several tests count them to prove that each refusal was
  // explained.
  std::vector<std::string> m_Log;
};

TEST_F(D3D11ReferenceTest, HardwareDeviceAnswersAtEachProfilesFeatureLevel)
{
  for (const std::string& name : GetD3D11AdapterProfileNames())
  {
    SCOPED_TRACE(name);
    ASSERT_TRUE(SetD3D11AdapterProfile(name));
    D3D_FEATURE_LEVEL level = 0;
    ASSERT_EQ(S_OK, Create(&level));
    EXPECT_EQ(GetD3D11AdapterProfile().featureLevel, level);
    EXPECT_EQ(level, m_Device->GetFeatureLevel());
    ASSERT_NE(nullptr, m_Context);
    // Both must go before the next round, because Create would overwrite the pointers and leak the
    // objects.
    SafeRelease(m_Context);
    SafeRelease(m_Device);
  }
  // An unknown name is turned down with false, not replaced by a default.
  EXPECT_FALSE(SetD3D11AdapterProfile("no-such-profile"));
}

TEST_F(D3D11ReferenceTest, OnlyHardwareAndReachableLevelsAreAnswered)
{
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                                      D3D11_SDK_VERSION, &m_Device, nullptr, &m_Context));
  EXPECT_EQ(nullptr, m_Device);
  ASSERT_TRUE(SetD3D11AdapterProfile("hardware-10-0"));
  // Both levels lie above the 10.0 of this profile, so none of the list can be met and creation
  // fails.
  const D3D_FEATURE_LEVEL tooHigh[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1};
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, tooHigh, 2,
                                            D3D11_SDK_VERSION, &m_Device, nullptr, &m_Context));
  // 11.0 is out of reach and is passed over, so the next entry, 9.3, is chosen. The adapter could
  // do 10.0, but a level that is not in the list is not given.
  const D3D_FEATURE_LEVEL list[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_9_3};
  D3D_FEATURE_LEVEL level = 0;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, list, 2, D3D11_SDK_VERSION,
                                    &m_Device, &level, &m_Context));
  EXPECT_EQ(D3D_FEATURE_LEVEL_9_3, level);
}

TEST_F(D3D11ReferenceTest, AdapterDescribesTheProfileInUtf16)
{
  ASSERT_TRUE(SetD3D11AdapterProfile("hardware-10-0"));
  ASSERT_EQ(S_OK, Create());
  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(S_OK, m_Device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)));
  ASSERT_EQ(S_OK, dxgiDevice->GetAdapter(&adapter));
  DXGI_ADAPTER_DESC desc;
  ASSERT_EQ(S_OK, adapter->GetDesc(&desc));
  // The description is an array of 16-bit units, so it is compared as a u16string rather than as
  // wchar_t, which is 32 bits wide on Linux.
  EXPECT_EQ(std::u16string(u"Brimo Reference Adapter 10"), std::u16string(desc.Description));
  EXPECT_EQ(0x10DEu, desc.VendorId);
  // 256 << 20 is 268435456 bytes, or 256 MiB.
  EXPECT_EQ(size_t(256) << 20, desc.DedicatedVideoMemory);
  void* other = nullptr;
  // The parent of an adapter is its factory, so asking for the device interface is refused and the
  // output pointer is null.
  EXPECT_EQ(E_NOINTERFACE, adapter->GetParent(IID_IDXGIDevice, &other));
  EXPECT_EQ(nullptr, other);
  adapter->Release();
  dxgiDevice->Release();
}

TEST_F(D3D11ReferenceTest, EachCreationStepCanBeMadeToFail)
{
  // A clean run first, so that the failures below can come only from the step that was made to
  // fail.
  ASSERT_EQ(S_OK, CreateAll());
  SafeRelease(m_Context);
  SafeRelease(m_Device);
  // The steps are in the order CreateAll takes them, so each round gets one step further before it
  // stops.
  for (const char* step : {"D3D11CreateDevice", "QueryInterface", "GetAdapter", "GetParent", "CreateSwapChain"})
  {
    SCOPED_TRACE(step);
    SetD3D11FailingCall(step);
    EXPECT_EQ(E_FAIL, CreateAll());
    // When the device itself fails there is no recording to ask, so the null pointer is checked
    // instead. For the later steps the last recorded result must be the failure, although
    // CreateAll has released objects since then.
    if (std::strcmp(step, "D3D11CreateDevice") == 0)
      EXPECT_EQ(nullptr, m_Device);
    else
      EXPECT_EQ(E_FAIL, LastResult());
    SafeRelease(m_Context);
    SafeRelease(m_Device);
  }
}

TEST_F(D3D11ReferenceTest, SwapChainBackBufferAndDepthViewsBindAndPresent)
{
  ASSERT_EQ(S_OK, Create());
  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory* factory = nullptr;
  ASSERT_EQ(S_OK, m_Device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)));
  ASSERT_EQ(S_OK, dxgiDevice->GetAdapter(&adapter));
  ASSERT_EQ(S_OK, adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)));
  // No output window is given here, unlike in CreateAll, and creation still succeeds.
  DXGI_SWAP_CHAIN_DESC desc = {};
  desc.BufferDesc = {640, 480, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
  desc.SampleDesc = {1, 0};
  desc.BufferCount = 1;
  desc.Windowed = 1;
  IDXGISwapChain* swapChain = nullptr;
  ASSERT_EQ(S_OK, factory->CreateSwapChain(m_Device, &desc, &swapChain));
  ID3D11Texture2D* backBuffer = nullptr;
  ASSERT_EQ(S_OK, swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)));
  D3D11_TEXTURE2D_DESC backDesc;
  backBuffer->GetDesc(&backDesc);
  // The back buffer takes its size from the swap chain description.
  EXPECT_EQ(640u, backDesc.Width);
  EXPECT_EQ(480u, backDesc.Height);
  ID3D11RenderTargetView* colour = nullptr;
  ASSERT_EQ(S_OK, m_Device->CreateRenderTargetView(backBuffer, nullptr, &colour));
  // A depth view needs a depth-bound texture; the back buffer is not one.
  ID3D11DepthStencilView* depth = nullptr;
  // This refusal is deliberate and accounts for the one log line counted at the end.
  EXPECT_EQ(E_INVALIDARG, m_Device->CreateDepthStencilView(backBuffer, nullptr, &depth));
  D3D11_TEXTURE2D_DESC depthDesc = {640, 480, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_DEPTH_STENCIL, 0, 0};
  ID3D11Texture2D* depthTexture = nullptr;
  ASSERT_EQ(S_OK, m_Device->CreateTexture2D(&depthDesc, nullptr, &depthTexture));
  // The view has the same format as its texture, and the texture was made with the depth-stencil
  // bind flag that the back buffer lacks.
  D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc = {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
  ASSERT_EQ(S_OK, m_Device->CreateDepthStencilView(depthTexture, &viewDesc, &depth));
  m_Context->OMSetRenderTargets(1, &colour, depth);
  const float clearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  m_Context->ClearRenderTargetView(colour, clearColour);
  m_Context->ClearDepthStencilView(depth, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  EXPECT_EQ(S_OK, swapChain->Present(0, 0));
  D3D11Recording* recording = GetD3D11Recording(m_Device);
  EXPECT_EQ(1u, recording->GetPresentCount());
  bool clearedColour = false;
  // rfind from position 0 is a test for a prefix. The result is gathered over all calls, so one
  // clear with the right colour is enough wherever it stands in the recording.
  for (const D3D11Call& call : recording->GetCalls())
    clearedColour |= call.text.rfind("ClearRenderTargetView(", 0) == 0 && call.text.find("0.25, 0.5, 0.75, 1") !=
                                                                            std::string::npos;
  EXPECT_TRUE(clearedColour);
  EXPECT_TRUE(m_Log.size() == 1) << "only the refused depth view is logged";
  // Listed roughly in reverse order of creation. IUnknown is the common base, so one loop can
  // release objects of different types.
  for (IUnknown* object : std::initializer_list<IUnknown*>{depth, depthTexture, colour, backBuffer, swapChain,
                                                           factory, adapter, dxgiDevice})
    object->Release();
}

TEST_F(D3D11ReferenceTest, MappedMemoryIsTheBuffersMemory)
{
  ASSERT_EQ(S_OK, Create());
  D3D11Recording* recording = GetD3D11Recording(m_Device);
  // Constant buffers must be a multiple of 16 bytes in size, and 64 is; a dynamic buffer also
  // needs CPU write access.
  ID3D11Buffer* constants = MakeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  ASSERT_EQ(S_OK, m_Context->Map(constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
  std::memset(mapped.pData, 0xAB, 64);
  // A second map of a mapped buffer is misuse.
  D3D11_MAPPED_SUBRESOURCE again = {};
  // Uses its own structure, so the refused call cannot disturb the pointer from the first map.
  EXPECT_EQ(E_INVALIDARG, m_Context->Map(constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &again));
  m_Context->Unmap(constants, 0);
  // Read from the recording after Unmap: all 64 bytes written through the mapped pointer are now
  // the contents of the buffer.
  EXPECT_EQ(std::vector<uint8_t>(64, 0xAB), recording->GetBufferBytes(constants));

  // A default buffer is filled through a staging copy.
  const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
  ID3D11Buffer* target = MakeBuffer(sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0);
  ID3D11Buffer* staging = MakeBuffer(sizeof(indices), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
  // A default buffer has no CPU access, so it cannot be mapped and has to be filled by a copy.
  EXPECT_EQ(E_INVALIDARG, m_Context->Map(target, 0, D3D11_MAP_WRITE, 0, &mapped));
  ASSERT_EQ(S_OK, m_Context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped));
  std::memcpy(mapped.pData, indices, sizeof(indices));
  m_Context->CopyResource(target, staging);
  // The copy comes before Unmap on purpose, to show that it is refused while the source is mapped.
  EXPECT_EQ(E_INVALIDARG, LastResult()) << "copying from a mapped buffer";
  m_Context->Unmap(staging, 0);
  // The same copy goes through once the staging buffer is unmapped, so the mapping was the only
  // obstacle.
  m_Context->CopyResource(target, staging);
  EXPECT_EQ(S_OK, LastResult());
  std::vector<uint8_t> bytes = recording->GetBufferBytes(target);
  ASSERT_EQ(sizeof(indices), bytes.size());
  EXPECT_EQ(0, std::memcmp(indices, bytes.data(), sizeof(indices)));
  for (ID3D11Buffer* buffer : {constants, target, staging})
    buffer->Release();
}

TEST_F(D3D11ReferenceTest, BadDescriptionsAndEmptyByteCodeAreRefused)
{
  ASSERT_EQ(S_OK, Create());
  struct Case
  {
    const char* what;
    D3D11_BUFFER_DESC desc;
  };
  // Each row breaks one rule. The size limit row asks for 128 MiB plus 16 bytes, which is still a
  // multiple of 16, and the constant buffer row asks for 20 bytes, which is not.
  const Case cases[] = {
      {"empty", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
      {"past the resource size limit", {(128u << 20) + 16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
      {"constant buffer not a multiple of 16", {20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0}},
      {"dynamic without CPU write", {16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
      {"default with CPU access", {16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0}},
      {"bound staging buffer", {16, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0}},
      {"immutable without data", {16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Starts as a non-null dummy, so the null check below proves that the refused call cleared the
    // pointer. It is never dereferenced.
    ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
    // No initial data in any row, which is what makes the immutable buffer invalid.
    EXPECT_EQ(E_INVALIDARG, m_Device->CreateBuffer(&c.desc, nullptr, &buffer));
    EXPECT_EQ(nullptr, buffer);
  }
  // Two bytes are enough for a shader here: a zero length and a null pointer are refused, while
  // the content itself is accepted.
  const uint8_t code[] = {0x44, 0x58};
  ID3D11VertexShader* vertex = nullptr;
  ID3D11PixelShader* pixel = nullptr;
  EXPECT_EQ(E_INVALIDARG, m_Device->CreateVertexShader(code, 0, nullptr, &vertex));
  EXPECT_EQ(E_INVALIDARG, m_Device->CreatePixelShader(nullptr, 2, nullptr, &pixel));
  ASSERT_EQ(S_OK, m_Device->CreateVertexShader(code, sizeof(code), nullptr, &vertex));
  ASSERT_EQ(S_OK, m_Device->CreatePixelShader(code, sizeof(code), nullptr, &pixel));
  // The semantic name is ordinary; it is the format of the element that the layout does not
  // accept.
  const D3D11_INPUT_ELEMENT_DESC unknown[] = {{"POSITION", 0, DXGI_FORMAT_R16_UINT, 0, 0, 0, 0}};
  ID3D11InputLayout* layout = nullptr;
  EXPECT_EQ(E_INVALIDARG, m_Device->CreateInputLayout(unknown, 1, code, sizeof(code), &layout));
  // Seven buffer rows, two shaders and one input layout make ten refusals, with one log line each.
  EXPECT_EQ(std::size(cases) + 3, m_Log.size()) << "every refusal says why";
  vertex->Release();
  pixel->Release();
}

TEST_F(D3D11ReferenceTest, IndexedDrawRecordsLayoutAndNeedsItsBindings)
{
  ASSERT_EQ(S_OK, Create());
  const uint8_t code[] = {1, 2, 3, 4};
  ID3D11VertexShader* shader = nullptr;
  ASSERT_EQ(S_OK, m_Device->CreateVertexShader(code, sizeof(code), nullptr, &shader));
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ID3D11InputLayout* layout = nullptr;
  ASSERT_EQ(S_OK, m_Device->CreateInputLayout(elements, 2, code, sizeof(code), &layout));
  // Each element is recorded as name and index, format number and byte offset: 6 and 16 are the
  // DXGI values of the two float formats, and 12 is the size of the three floats before TEXCOORD1.
  // rfind from 0 again tests for a prefix.
  EXPECT_EQ(0u, LastCall().rfind("CreateInputLayout(POSITION0 6 @0, TEXCOORD1 16 @12; code 4 bytes)", 0));
  // Four vertices of five floats each. Five floats are 20 bytes, which is the stride bound below.
  const float vertices[4 * 5] = {};
  const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
  ID3D11Buffer* vb = MakeBuffer(sizeof(vertices), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, vertices);
  ID3D11Buffer* ib = MakeBuffer(sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, indices);
  const UINT stride = 20, offset = 0;
  m_Context->VSSetShader(shader, nullptr, 0);
  m_Context->IASetInputLayout(layout);
  m_Context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
  m_Context->DrawIndexed(6, 0, 0);
  EXPECT_EQ(E_INVALIDARG, LastResult()) << "no index buffer bound";
  m_Context->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
  m_Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  m_Context->DrawIndexed(6, 0, 0);
  EXPECT_EQ("DrawIndexed(6, 0, 0)", LastCall());
  EXPECT_EQ(S_OK, LastResult());
  // Four indices starting at 3 would need seven, but the buffer holds six.
  m_Context->DrawIndexed(4, 3, 0);
  EXPECT_EQ(E_INVALIDARG, LastResult()) << "indices past the end of the buffer";
  // The context keeps its bindings alive after the caller lets go.
  for (IUnknown* object : std::initializer_list<IUnknown*>{shader, layout, vb, ib})
    object->Release();
  // The test has given up its own references, so this draw succeeds only if the context holds
  // references to the objects bound to it.
  m_Context->DrawIndexed(3, 0, 0);
  EXPECT_EQ(S_OK, LastResult());
}
}
