#include "External/glazekit/Library/TextureStage.h"

namespace GlazeKit
{
TexEnv* TextureBinding::GetTexEnv(const PropertySheet* sheet) const
{
  TexEnv* texEnv = PropertySheet::GetTexEnv(sheet, FastPropertyName(textureName), kTexDimAny);
  if (texEnv != nullptr && matrixName != -1)
    texEnv->SetMatrixName(matrixName);
  return texEnv;
}

void TextureBinding::GetTexEnvInfo(int32_t& outDimension, int32_t& outTexGen, const PropertySheet* sheet) const
{
  GetTexEnvTypeAndTexGen(sheet, FastPropertyName(textureName), outDimension, outTexGen);
}
}
