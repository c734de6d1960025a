#include "Runtime/Export/TextureBindings.h"
#include <vector>
#include "Runtime/Geometry/TextureAtlas.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Utilities/LogAssert.h"

MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  uint8_t makeNoLongerReadable)
{
  // Everything that may raise comes before anything that owns memory.
  Texture2D* atlas = ScriptingObjectToObject<Texture2D>(self);
  ScriptingRequireArgument(textures);
  const MonoManager* manager = GetMonoManager();
  MonoClass* rectClass = manager != nullptr ? manager->GetCommonClasses().rect : nullptr;
  const uintptr_t count = GetScriptArrayLength(textures);
  MonoArray* result = CreateScriptArray(rectClass, count);
  if (result == nullptr)
    return nullptr;

  std::vector<Texture2D*> sources(count, nullptr);
  for (uintptr_t i = 0; i < count; ++i)
  {
    MonoObject* element = GetScriptArrayElement(textures, i);
    Texture2D* texture =
      element != nullptr ? static_cast<Texture2D*>(ResolveWrapperObject(element, Texture2D::kClassID)) : nullptr;
    if (texture != nullptr && !texture->IsReadable())
    {
      ErrorString("Texture atlas needs textures to have Readable flag set!");
      texture = nullptr;
    }
    sources[i] = texture;
  }
  std::vector<Rectf> rects(count);
  if (!PackTexturesIntoAtlas(*atlas, maximumAtlasSize, int32_t(count), sources.data(), rects.data(), padding, true,
                             makeNoLongerReadable != 0))
    return nullptr;
  for (uintptr_t i = 0; i < count; ++i)
    *static_cast<Rectf*>(GetScriptArrayElementAddress(result, sizeof(Rectf), i)) = rects[i];
  return result;
}
