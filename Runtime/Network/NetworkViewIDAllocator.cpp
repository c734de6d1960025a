/*
 * Tracks two things apart: which player owns each batch index, and the id ranges this peer can
 * still hand out. Initialize sets the batch size that scales each index, so it also empties both.
 * On the server AllocateBatch records an owner and FeedAvailableBatchOnServer then makes the ids
 * available; a client only feeds batches, which FindOwner later looks up in m_OwnBatches.
 */
#include "Runtime/Network/NetworkViewIDAllocator.h"

#include <algorithm>

void NetworkViewIDAllocator::Initialize(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayer,
                                        int32_t ownPlayer)
{
  m_BatchSize = batchSize;
  m_MinimumAvailable = minimumAvailable;
  m_ServerPlayer = serverPlayer;
  m_OwnPlayer = ownPlayer;
  m_BatchOwners.clear();
  m_OwnBatches.clear();
  m_Available.clear();
  m_RequestedBatches = 0;
}

// The 64-bit arithmetic keeps a huge index from wrapping to a small id. At size 50 the last batch
// that fits is 10737417, ending at id 536870899.
bool NetworkViewIDAllocator::BatchFits(uint64_t batch) const
{
  return m_BatchSize > 0 && (batch + 1) * uint64_t(m_BatchSize) - 1 <= NetworkViewID::kMaxLongAllocatedID;
}

int32_t NetworkViewIDAllocator::AllocateBatch(int32_t player)
{
  if (!BatchFits(m_BatchOwners.size()))
    return -1;
  m_BatchOwners.push_back(player);
  return static_cast<int32_t>(m_BatchOwners.size() - 1);
}

int32_t NetworkViewIDAllocator::CountBatches(int32_t player) const
{
  return static_cast<int32_t>(std::count(m_BatchOwners.begin(), m_BatchOwners.end(), player));
}

bool NetworkViewIDAllocator::AddRange(uint32_t batch, bool skipIdZero)
{
  if (!BatchFits(batch))
    return false;
  const uint64_t first = uint64_t(batch) * uint64_t(m_BatchSize);
  const uint32_t skip = skipIdZero && first == 0 ? 1 : 0;
  // At size 1, batch 0 has nothing left without id 0; an empty range would make the count in
  // AllocateViewID wrap.
  if (uint32_t(m_BatchSize) > skip)
    m_Available.push_back(Range{static_cast<uint32_t>(first) + skip, uint32_t(m_BatchSize) - skip});
  return true;
}

bool NetworkViewIDAllocator::FeedAvailableBatch(uint32_t batch)
{
  if (!AddRange(batch, true))
    return false;
  m_OwnBatches.push_back(batch);
  return true;
}

bool NetworkViewIDAllocator::FeedAvailableBatchOnServer(uint32_t batch)
{
  return AddRange(batch, true);
}

int32_t NetworkViewIDAllocator::BatchesNeeded() const
{
  if (m_BatchSize <= 0)
    return 0;
  // Batches already asked for count as ready, so they are not requested twice.
  int64_t ready = int64_t(m_BatchSize) * m_RequestedBatches;
  for (const Range& range : m_Available)
    ready += range.count;
  if (ready >= m_MinimumAvailable)
    return 0;
  // Rounds up: with 100 wanted at size 50, 0 ready gives 99 / 50 + 1 = 2 and 99 ready gives 1.
  return static_cast<int32_t>((m_MinimumAvailable - ready - 1) / m_BatchSize + 1);
}

NetworkViewID NetworkViewIDAllocator::AllocateViewID()
{
  if (m_Available.empty())
    return NetworkViewID::GetUnassignedViewID();
  Range& range = m_Available.front();
  const NetworkViewID id = NetworkViewID::Allocated(range.first);
  ++range.first;
  if (--range.count == 0)
    m_Available.erase(m_Available.begin());
  return id;
}

int32_t NetworkViewIDAllocator::FindOwner(const NetworkViewID& viewID) const
{
  if (viewID.type == NetworkViewID::kSceneID)
    return m_ServerPlayer;
  if (m_BatchSize <= 0)
    return -1;
  const uint32_t batch = viewID.id / uint32_t(m_BatchSize);
  // Only FeedAvailableBatch fills m_OwnBatches, so a server decides by its owner table: id 120 at
  // size 50 is batch 2.
  if (m_OwnBatches.empty())
    return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
  return std::find(m_OwnBatches.begin(), m_OwnBatches.end(), batch) != m_OwnBatches.end() ? m_OwnPlayer
                                                                                           : m_ServerPlayer;
}
