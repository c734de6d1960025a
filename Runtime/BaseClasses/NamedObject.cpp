/*
 * Keeps an asset's name in a string labelled kMemSTL; a null name is stored as the empty one,
 * since strcmp cannot take null.
 */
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


BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NamedObject)
