#include "Runtime/Serialize/Remapper.h"
#include <climits>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"

bool IsInstanceIdLive(int32_t instanceID)
{
  return FindObjectByIdLocked(instanceID) != nullptr;
}

Remapper::Remapper()
  : m_Pool(false, "Remapper pool", kPoolNodeSize, kPoolBubbleSize, kMemPoolAlloc)
  , m_SerializedObjectToInstanceID(std::less<SerializedObjectIdentifier>(),
                                   PoolNodeAllocator<std::pair<const SerializedObjectIdentifier, int32_t>>(m_Pool))
  , m_InstanceIDToSerializedObject(std::less<int32_t>(),
                                   PoolNodeAllocator<std::pair<const int32_t, SerializedObjectIdentifier>>(m_Pool))
  , m_HighestInstanceID(0)
  , m_PreallocatedBase(0)
  , m_PreallocatedEnd(0)
  , m_PreallocatedFileIndex(-1)
  , m_ReportedExhausted(false)
{
}

Remapper::~Remapper()
{
  // The maps give their nodes back before the pool goes.
  m_SerializedObjectToInstanceID.clear();
  m_InstanceIDToSerializedObject.clear();
}

int32_t Remapper::GetOrCreateInstanceId(int32_t fileIndex, int32_t localID)
{
  if (fileIndex == -1)
    return 0;
  // A local id outside the block would alias ids handed out after it: such
  // an object (a reference past the scene's own objects) gets a mapped id.
  if (fileIndex == m_PreallocatedFileIndex && localID >= 0 &&
      int64_t(localID) <= (int64_t(m_PreallocatedEnd) - m_PreallocatedBase) / 2)
    return m_PreallocatedBase + 2 * localID;

  const SerializedObjectIdentifier key{fileIndex, localID};
  auto found = m_SerializedObjectToInstanceID.lower_bound(key);
  if (found != m_SerializedObjectToInstanceID.end() && found->first == key)
    return found->second;

  // Ids stay positive 32-bit values. Once they are used up (a scene's block
  // may reach the top of the range in one go) a new object gets none, and
  // references to it read as null, rather than wrapping into runtime ids.
  if (m_HighestInstanceID > INT32_MAX - 2)
  {
    if (!m_ReportedExhausted)
      ErrorString("No instance ids are left for objects of files: objects not mapped yet are not loaded.");
    m_ReportedExhausted = true;
    return 0;
  }
  m_HighestInstanceID += 2;
  const int32_t instanceID = m_HighestInstanceID;
  m_SerializedObjectToInstanceID.emplace_hint(found, key, instanceID);
  m_InstanceIDToSerializedObject.emplace(instanceID, key);
  return instanceID;
}

bool Remapper::InstanceIdToLocalId(int32_t instanceID, SerializedObjectIdentifier& out) const
{
  if (IsInPreallocatedRange(instanceID))
  {
    out = SerializedObjectIdentifier{m_PreallocatedFileIndex, (instanceID - m_PreallocatedBase) / 2};
    return true;
  }
  auto found = m_InstanceIDToSerializedObject.find(instanceID);
  if (found == m_InstanceIDToSerializedObject.end())
  {
    out = SerializedObjectIdentifier{-1, 0};
    return false;
  }
  out = found->second;
  return true;
}

bool Remapper::IsMapped(int32_t instanceID) const
{
  return IsInPreallocatedRange(instanceID) || m_InstanceIDToSerializedObject.count(instanceID) != 0;
}

void Remapper::Remove(int32_t instanceID)
{
  auto found = m_InstanceIDToSerializedObject.find(instanceID);
  if (found == m_InstanceIDToSerializedObject.end())
    return;
  m_SerializedObjectToInstanceID.erase(found->second);
  m_InstanceIDToSerializedObject.erase(found);
}

void Remapper::RemoveFileIndex(int32_t fileIndex, dynamic_array<int32_t>& removed)
{
  auto begin = m_SerializedObjectToInstanceID.lower_bound(SerializedObjectIdentifier{fileIndex, INT32_MIN});
  auto end = m_SerializedObjectToInstanceID.upper_bound(SerializedObjectIdentifier{fileIndex, INT32_MAX});
  for (auto i = begin; i != end; ++i)
  {
    if (i->first.serializedFileIndex != fileIndex)
      ErrorString("i->first.serializedFileIndex != serializedFileIndex");
    m_InstanceIDToSerializedObject.erase(i->second);
    removed.push_back(i->second);
  }
  m_SerializedObjectToInstanceID.erase(begin, end);
}

void Remapper::ReserveInstanceIdsUpTo(int32_t value)
{
  if (m_HighestInstanceID < value)
    m_HighestInstanceID = value;
}

bool Remapper::PreallocateIdRange(int32_t fileIndex, int32_t maxLocalID, int32_t* base)
{
  // Ids must stay positive 32-bit values.
  if (maxLocalID < 0 || int64_t(m_HighestInstanceID) + 2 + 2 * int64_t(maxLocalID) > INT32_MAX)
    return false;
  m_PreallocatedBase = m_HighestInstanceID + 2;
  m_PreallocatedEnd = m_PreallocatedBase + 2 * maxLocalID;
  m_PreallocatedFileIndex = fileIndex;
  m_HighestInstanceID = m_PreallocatedEnd;
  *base = m_PreallocatedBase;
  return true;
}

void Remapper::ClearPreallocatedIdRange()
{
  m_PreallocatedBase = 0;
  m_PreallocatedEnd = 0;
  m_PreallocatedFileIndex = -1;
}
