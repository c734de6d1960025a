#include "Runtime/Shaders/ProceduralMaterial.h"

#include <climits>
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"

ProceduralMaterial::ProceduralMaterial(MemLabelId label, ObjectCreationMode mode) : Material(label, mode)
{
}

ProceduralMaterial* ProceduralMaterial::Clone() const
{
  ProceduralMaterial* clone =
    static_cast<ProceduralMaterial*>(ProduceObject<ProceduralMaterial>(kMemBaseObject, kCreateObjectDefault));
  if (clone == nullptr)
    return nullptr;
  AssignInstanceId(clone);
  clone->Reset();
  clone->PostLoad(kPostLoadCreated);
  clone->m_SubstancePackage = m_SubstancePackage;
  clone->m_Width = m_Width;
  clone->m_Height = m_Height;
  clone->m_Textures = m_Textures;
  clone->m_Inputs = m_Inputs;
  clone->m_AnimationUpdateRate = m_AnimationUpdateRate;
  clone->m_Flags = (m_Flags & ~(kFlagNotLoadTimeGenerated | kFlagFromStoredOutputs)) | kFlagNeedsOwnTextures | kFlagClone;
  return clone;
}

template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_SubstancePackage, "m_SubstancePackage");
  bool sizeRead = false;
  if constexpr (TransferFunction::IsSafeRead())
  {
    // Stored versions 1 and 2 kept one size for both sides.
    if (transfer.StoredVersionIs(1) || transfer.StoredVersionIs(2))
    {
      int32_t maximumSize = INT32_MIN;
      transfer.Transfer(maximumSize, "m_MaximumSize");
      if (maximumSize != INT32_MIN)
        m_Width = m_Height = maximumSize;
      sizeRead = true;
    }
  }
  if (!sizeRead)
  {
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
  }
  transfer.Transfer(m_Textures, "m_Textures");
  transfer.Transfer(m_Inputs, "m_Inputs");
  transfer.Transfer(m_Flags, "m_Flags");
  transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ProceduralMaterial)
// Swapped files are written by the data tools and tests.
template void ProceduralMaterial::Transfer(StreamedBinaryWrite<true>&);
