// Reads a stored material from the input through every reader (streamed in
// either byte order, and safe against its own tree in either order; the
// first byte picks), then builds its live sheet: on whatever shader the
// stored reference names (the default shader when none), and on a shader
// declaring a colour, a texture and a float, in both colour spaces, and
// applies a pass. Stored names, counts and references must never crash,
// hang or read outside the input.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Support/FuzzReaders.h"

namespace
{
const char kShaderText[] =
  "Shader \"Fuzz/Material\" { Properties { _Color (\"c\", Color) = (1,1,1,1) "
  "_MainTex (\"t\", 2D) = \"white\" {} _Gloss (\"g\", Float) = 0.25 } "
  "SubShader { Pass { Color [_Color] SetTexture [_MainTex] { combine texture * primary } } } }";

Shader& TestShader()
{
  static Shader* shader = [] {
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    RegisterBuiltinSafeReadConversions();
    SetGfxDevice(CreateNullGfxDevice());
    Shader* made = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    made->SetScript(kShaderText);
    return made;
  }();
  return *shader;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Shader& shader = TestShader();
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ReadObjectForFuzzing(*material, mode, data + 1, size - 1);
  material->PostLoad(kPostLoadFromFile);
  SetActiveColorSpace(mode >> 7);
  (void)material->GetProperties();
  (void)material->SetPass(0, 0, true);
  material->SetShader(&shader);
  (void)material->SetPass(0, 0, true);
  SetActiveColorSpace(0);
  DestroyObjectById(material->GetInstanceID());
  return 0;
}
