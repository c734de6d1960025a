// Arbitrary text through the Direct3D 9 shader assembler, read at exactly the
// given length (no terminating NUL after it). The first byte picks a version
// line to put before the rest (or none), so the fuzzer starts past it. Whatever
// assembles must disassemble, and the disassembly must assemble back to the
// same tokens.

#include "Platform/Direct3D9/D3DXShader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

bool Assemble(const char* text, size_t size, std::vector<DWORD>& tokens)
{
  LPD3DXBUFFER shader = nullptr, errors = nullptr;
  const HRESULT result = D3DXAssembleShader(text, static_cast<UINT>(size), nullptr, nullptr,
                                            D3DXSHADER_SKIPVALIDATION, &shader, &errors);
  if (SUCCEEDED(result) != (shader != nullptr) || SUCCEEDED(result) == (errors != nullptr))
    abort(); // success with no code, or failure with code or without a message
  if (errors)
  {
    const char* message = static_cast<const char*>(errors->GetBufferPointer());
    if (errors->GetBufferSize() == 0 || message[errors->GetBufferSize() - 1] != '\0' ||
        std::strncmp(message, "(line ", 6) != 0)
      abort();
    errors->Release();
  }
  if (!shader)
    return false;
  const DWORD* data = static_cast<const DWORD*>(shader->GetBufferPointer());
  tokens.assign(data, data + shader->GetBufferSize() / sizeof(DWORD));
  shader->Release();
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  static const char* const kVersions[] = {"", "vs_1_1\n", "vs_2_0\n", "vs_3_0\n", "ps_1_1\n", "ps_2_0\n",
                                          "ps_3_0\n"};
  const char* version = kVersions[data[0] % 7];
  std::vector<char> text(version, version + std::strlen(version));
  text.insert(text.end(), data + 1, data + size);
  std::vector<DWORD> tokens;
  if (!Assemble(text.empty() ? "" : text.data(), text.size(), tokens))
    return 0;
  LPD3DXBUFFER disassembly = nullptr;
  if (FAILED(D3DXDisassembleShader(tokens.data(), FALSE, nullptr, &disassembly)))
    abort();
  const char* again = static_cast<const char*>(disassembly->GetBufferPointer());
  std::vector<DWORD> reassembled;
  if (!Assemble(again, std::strlen(again), reassembled) || reassembled != tokens)
    abort();
  disassembly->Release();
  return 0;
}
