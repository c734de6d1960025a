/*
 * Looks up the environment of a binding's texture in a property sheet, then either has it fill a
 * texture unit record or reports its dimension and texgen mode.
 */
#include "External/glazekit/Library/TextureStage.h"

namespace GlazeKit
{
bool TextureBinding::PrepareTexEnvData(const PropertySheet* sheet, TexEnvData& data) const
{
  TexEnv* texEnv = PropertySheet::GetTexEnv(sheet, FastPropertyName(textureName), kTexDimAny);
  if (texEnv == nullptr)
    return false;
  texEnv->PrepareData(textureName, sheet, data, matrixName);
  return true;
}

void TextureBinding::GetTexEnvInfo(int32_t& outDimension, int32_t& outTexGen, const PropertySheet* sheet) const
{
  GetTexEnvTypeAndTexGen(sheet, FastPropertyName(textureName), outDimension, outTexGen);
}
}
