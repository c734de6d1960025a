#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/TransferFunctions.h"

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Assets, "m_Assets");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PreloadData)
