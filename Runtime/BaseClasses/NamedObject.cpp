#include "Runtime/BaseClasses/NamedObject.h"
#include <cstring>
#include "Runtime/Serialize/TransferFunctions.h"

NamedObject::NamedObject(MemLabelId label, ObjectCreationMode mode)
  : EditorExtension(label, mode), m_Name(STLAllocator<char>(kMemSTL))
{
}

void NamedObject::SetName(const char* name)
{
  if (name == nullptr)
    name = "";
  if (std::strcmp(m_Name.c_str(), name) != 0)
    m_Name.assign(name);
}

// The name is a string of plain data, padded to 4 like every string.
template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NamedObject)
