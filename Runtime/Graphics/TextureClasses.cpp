/*
 * Registers the texture classes with the class system, pairing each class id with a record of how
 * its objects are made. It then hands over two functions that act on all textures, so that code
 * elsewhere can call them without depending on the texture classes directly.
 */
#include "Runtime/Graphics/TextureClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"

void ProvideTextureClassImplementations()
{
  // The base class gets a hand-filled record with its parent id and size but null function slots,
  // where the classes below supply ProduceObject.
  ProvideClassImplementation(Texture::kClassID, ClassImplementation{Texture::Super::kClassID, nullptr,
                                                                    int32_t(sizeof(Texture)), nullptr, nullptr});
  ProvideClassImplementation(Texture2D::kClassID, MakeClassImplementation<Texture2D>(&ProduceObject<Texture2D>));
  ProvideClassImplementation(Cubemap::kClassID, MakeClassImplementation<Cubemap>(&ProduceObject<Cubemap>));
  ProvideClassImplementation(Texture3D::kClassID, MakeClassImplementation<Texture3D>(&ProduceObject<Texture3D>));
  // Unlike the plain textures, this class and SubstanceArchive also pass their own class-wide
  // initialize and cleanup functions.
  ProvideClassImplementation(RenderTexture::kClassID,
                             MakeClassImplementation<RenderTexture>(&ProduceObject<RenderTexture>,
                                                                    &RenderTexture::InitializeClass,
                                                                    &RenderTexture::CleanupClass));
  ProvideClassImplementation(SubstanceArchive::kClassID,
                             MakeClassImplementation<SubstanceArchive>(&ProduceObject<SubstanceArchive>,
                                                                       &SubstanceArchive::InitializeClass,
                                                                       &SubstanceArchive::CleanupClass));
  // The quality settings and the screen manager reach the live textures through these.
  SetTexturePasses(TexturePasses{&ApplySettingsToAllTextures, &ReloadAllTextures});
}
