/*
 * Serializes two test classes, each starting with its base's fields; the second adds none of its
 * own.
 */
#include "Tests/Runtime/Serialize/PersistentTestClasses.h"
#include "Runtime/Serialize/TransferFunctions.h"

template<class TransferFunction>
void PersistentTestNode::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  // The name's length varies, so padding is needed here to bring m_Value back to an aligned
  // offset.
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Strong, "m_Strong", kMetaStrongReference);
  transfer.Transfer(m_Weak, "m_Weak");
  transfer.Transfer(m_Children, "m_Children", kMetaStrongReference);
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PersistentTestNode)

template<class TransferFunction>
void PersistentTestEmpty::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PersistentTestEmpty)
