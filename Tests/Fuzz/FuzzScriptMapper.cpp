// Reads the shader name mapper's stored map from the input, in either byte
// order and through the safe read against its own stored tree. Whatever the
// bytes hold, the name index rebuilt on read must list exactly the stored
// pairs, and looking every stored name up (and a legacy name) must end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Support/FuzzReaders.h"

namespace
{
ScriptMapper& Mapper()
{
  static ScriptMapper* mapper = [] {
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    InitializeManagerSlotClassIds();
    RegisterBuiltinSafeReadConversions();
    auto* made = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kScriptMapperSlot, made);
    return made;
  }();
  return *mapper;
}

// Every stored pair is in the index: removing each shrinks it, and then
// nothing is left.
void Check(ScriptMapper& mapper)
{
  NameToObjectMap& shaders = mapper.GetShaders();
  for (const auto& pair : shaders.GetObjectToName())
    (void)mapper.FindShader(pair.second);
  (void)mapper.FindShader(" Glossy");
  while (!shaders.GetObjectToName().empty())
    if (!shaders.Remove(shaders.GetObjectToName().begin()->first.GetInstanceID()))
      std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  ScriptMapper& mapper = Mapper();
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  ReadObjectForFuzzing(mapper, mode, data, size);
  Check(mapper);
  return 0;
}
