/*
 * Defines how the test classes stream their fields, and swaps in a table lookup that turns stored
 * references into instance ids. Each Transfer runs the base class first and then its own fields in
 * stored order, so moving a line changes the byte offsets that the tests work out by hand. The
 * resolver installs its hook when built and puts the earlier hooks back when destroyed.
 */
#include "SerializedFileTestClasses.h"

#include "Runtime/Serialize/TransferFunctions.h"

template<class TransferFunction>
void TestItem::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Scale, "m_Scale");
  transfer.Transfer(m_Enabled, "m_Enabled");
  transfer.Align();
  transfer.Transfer(m_Small, "m_Small");
  transfer.Align();
  transfer.Transfer(m_Big, "m_Big");
  transfer.Transfer(m_Numbers, "m_Numbers");
  transfer.Transfer(m_Position, "m_Position");
  transfer.Transfer(m_Other, "m_Other");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestItem)

template<class TransferFunction>
void TestItemOld::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Value, "m_Value");
  transfer.Align();
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Retired, "m_Retired");
  transfer.Transfer(m_Other, "m_Other");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestItemOld)

template<class TransferFunction>
void TestFlag::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_On, "m_On");
  transfer.Align();
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestFlag)

template<class TransferFunction>
void TestImageUser::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // Must come before m_Data is transferred, as it chooses the image for that transfer. The
  // constexpr test keeps the call from being compiled for other transfer types, which then need no
  // such method.
  if constexpr (std::is_base_of_v<StreamedBinaryRead<false>, TransferFunction>)
    transfer.SetPendingResourceImage(kResourceImageNonStreamed);
  transfer.Transfer(m_Data, "m_Data");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestImageUser)

FakeReferenceResolver* FakeReferenceResolver::s_Current = nullptr;

FakeReferenceResolver::FakeReferenceResolver() : m_Previous(GetObjectPersistenceHooks())
{
  s_Current = this;
  ObjectPersistenceHooks hooks = m_Previous;
  hooks.serializedRefToInstanceId = &Resolve;
  SetObjectPersistenceHooks(hooks);
}

FakeReferenceResolver::~FakeReferenceResolver()
{
  SetObjectPersistenceHooks(m_Previous);
  s_Current = nullptr;
}

int32_t FakeReferenceResolver::Resolve(SerializedObjectRef ref)
{
  if (ref.fileID == 0 && ref.pathID == 0)
    return 0;
  auto found = s_Current->m_Table.find({ref.fileID, ref.pathID});
  if (found != s_Current->m_Table.end())
    return found->second;
  // Stepping by 2 from 900000000 keeps these ids even, and storing the id gives a repeated pair
  // the same answer.
  const int32_t id = s_Current->m_NextUnknown;
  s_Current->m_NextUnknown += 2;
  s_Current->m_Table[{ref.fileID, ref.pathID}] = id;
  return id;
}
