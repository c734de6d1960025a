#include "Runtime/Graphics/TextureClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Texture2D.h"

void ProvideTextureClassImplementations()
{
  ProvideClassImplementation(Texture::kClassID, ClassImplementation{Texture::Super::kClassID, nullptr,
                                                                    int32_t(sizeof(Texture)), nullptr, nullptr});
  ProvideClassImplementation(Texture2D::kClassID, MakeClassImplementation<Texture2D>(&ProduceObject<Texture2D>));
  // The quality settings and the screen manager reach the live textures through these.
  SetTexturePasses(TexturePasses{&ApplySettingsToAllTextures, &ReloadAllTextures});
}
