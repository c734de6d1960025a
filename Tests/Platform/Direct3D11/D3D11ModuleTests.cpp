// The shared library the player loads for "d3d11.dll": its one export, and
// the controls a player process takes from its environment.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include "Platform/Direct3D11/D3D11Api.h"

namespace
{
TEST(D3D11Module, TakesProfileFailureAndCallLogFromTheEnvironment)
{
  const std::string callLog = ::testing::TempDir() + "d3d11-module-calls.txt";
  std::remove(callLog.c_str());
  // Read once, at the module's first D3D11CreateDevice; the static copy in
  // this program reads its own controls and never sees these.
  setenv("BRIMO_D3D11_PROFILE", "hardware-9-1", 1);
  setenv("BRIMO_D3D11_FAIL", "GetAdapter", 1);
  setenv("BRIMO_D3D11_CALL_LOG", callLog.c_str(), 1);
  void* module = dlopen(BRIMO_D3D11_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(dlsym(module, "D3D11CreateDevice"));
  ASSERT_NE(nullptr, create);

  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  D3D_FEATURE_LEVEL level = 0;
  ASSERT_EQ(S_OK, create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0,
                         D3D11_SDK_VERSION, &device, &level, &context));
  unsetenv("BRIMO_D3D11_PROFILE");
  unsetenv("BRIMO_D3D11_FAIL");
  unsetenv("BRIMO_D3D11_CALL_LOG");
  EXPECT_EQ(D3D_FEATURE_LEVEL_9_1, level);
  IDXGIDevice* dxgiDevice = nullptr;
  ASSERT_EQ(S_OK, device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)));
  IDXGIAdapter* adapter = nullptr;
  EXPECT_EQ(E_FAIL, dxgiDevice->GetAdapter(&adapter));
  EXPECT_EQ(nullptr, adapter);
  dxgiDevice->Release();
  context->Release();
  device->Release();

  // The module flushes its call log at Present; no frame was presented here.
  std::fflush(nullptr);
  std::ifstream in(callLog);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("QueryInterface(IDXGIDevice)\n")) << text;
  EXPECT_NE(std::string::npos, text.find("GetAdapter() !\n")) << text;
  dlclose(module);
}
}
