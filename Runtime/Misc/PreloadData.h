#pragma once
// PreloadData: the list of assets a load must read before anything else. A
// game's shared-assets file keeps one under local id 1; a level load reads
// the listed assets first, so the level's objects find them in memory.
//
// The references come from a file: each is only an instance id, and the
// loader reads what it names through the persistent manager, which refuses
// ids that name nothing stored.

#include <vector>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"

class PreloadData : public NamedObject
{
  BRIMO_OBJECT_CLASS(PreloadData, NamedObject, 150)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PreloadData(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

  std::vector<PPtr<Object>> m_Assets;
};

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Assets, "m_Assets");
}
