#pragma once
// The shader-assembly part of the Direct3D 9 helper library as the back end
// calls it: D3DXAssembleShader turns shader assembly text (vs_1_1 … vs_3_0,
// ps_1_1 … ps_3_0) into the token stream CreateVertexShader and
// CreatePixelShader take, and D3DXDisassembleShader turns tokens back into
// text, for tests and the reference device's records.
//
// Shader text comes from shader assets, so it is outside data: the assembler
// reads exactly the length it is given (the text need not end in a NUL),
// checks every register index against the version's register file, the
// instruction counts and the flow-control nesting, and answers anything
// outside those with a failure and an error text that names the line. It
// never hands out byte code for text it refused.
//
// Both functions are exported from the Direct3D 9 library, so the back end
// resolves them through the module loader like Direct3DCreate9.

#include "Platform/Direct3D9/D3D9Api.h"

class ID3DXBuffer : public IUnknown
{
public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

struct D3DXMACRO
{
  const char* Name;
  const char* Definition;
};
// Include handlers are not supported: the engine's texts include nothing.
class ID3DXInclude;

inline constexpr DWORD D3DXSHADER_DEBUG = 0x1;
inline constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;
inline constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// On success *shader holds the tokens (ending in 0x0000FFFF) and *errors, when
// asked for, is null. On failure *shader is null and *errors holds one line,
// "(line N): error: ..." with a terminating NUL.
extern "C" HRESULT D3DXAssembleShader(const char* text, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                                      DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errors);
typedef HRESULT (*D3DXAssembleShaderFunc)(const char* text, UINT length, const D3DXMACRO* defines,
                                          ID3DXInclude* include, DWORD flags, LPD3DXBUFFER* shader,
                                          LPD3DXBUFFER* errors);

// Text of the token stream, one instruction a line, that assembles back to the
// same tokens. `comments` and `colorCode` are not supported and must be null
// and FALSE. Fails for a stream without an end token within 65536 tokens or
// with a token the assembler would not write.
extern "C" HRESULT D3DXDisassembleShader(const DWORD* shader, BOOL colorCode, const char* comments,
                                         LPD3DXBUFFER* disassembly);
