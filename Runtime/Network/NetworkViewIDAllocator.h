#pragma once
// NetworkViewIDAllocator: the ids a peer hands out to views made at run time.
// The server owns the id space and gives itself and every client batches of
// consecutive ids (batch b covers b * size to b * size + size - 1; id 0 is
// never handed out), and it records which player owns each batch, so every
// peer can tell a view's owner from its id alone.
//
// Batch indices and sizes come from the server's messages: a batch whose ids
// would not fit the view-id wire coding is refused, so every id this hands
// out can be written.

#include <cstdint>
#include <vector>
#include "Runtime/Network/NetworkViewID.h"

class NetworkViewIDAllocator
{
public:
  static constexpr int32_t kDefaultBatchSize = 50;
  static constexpr int32_t kDefaultMinimumAvailable = 100;

  void Initialize(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayer, int32_t ownPlayer);
  // Server: records the player as the owner of a new batch; its index, or
  // -1 (nothing recorded) when the batch's ids would pass the wire coding's
  // largest allocated id.
  int32_t AllocateBatch(int32_t player);
  // Server: how many batches the player owns.
  int32_t CountBatches(int32_t player) const;
  // Client: a batch the server gave this peer. False (nothing changed) when
  // the batch's ids do not fit the wire coding or the size is not positive.
  bool FeedAvailableBatch(uint32_t batch);
  // Server: its own batch, whose ids become available (batch 0 without id 0).
  bool FeedAvailableBatchOnServer(uint32_t batch);
  // How many more batches to ask for to keep the minimum ready.
  int32_t BatchesNeeded() const;
  // The next id, or the unassigned id when none is ready.
  NetworkViewID AllocateViewID();
  // The player that owns the id (see the class comment); -1 when unknown.
  int32_t FindOwner(const NetworkViewID& viewID) const;

  int32_t GetBatchSize() const { return m_BatchSize; }
  int32_t GetMinimumAvailable() const { return m_MinimumAvailable; }
  void SetMinimumAvailable(int32_t minimum) { m_MinimumAvailable = minimum; }
  int32_t GetRequestedBatches() const { return m_RequestedBatches; }
  void SetRequestedBatches(int32_t count) { m_RequestedBatches = count; }
  const std::vector<int32_t>& GetBatchOwners() const { return m_BatchOwners; }
  const std::vector<uint32_t>& GetOwnBatches() const { return m_OwnBatches; }

private:
  struct Range
  {
    uint32_t first;
    uint32_t count;
  };
  bool AddRange(uint32_t batch, bool skipIdZero);
  bool BatchFits(uint64_t batch) const;

  std::vector<int32_t> m_BatchOwners;
  std::vector<uint32_t> m_OwnBatches;
  std::vector<Range> m_Available;
  int32_t m_BatchSize = kDefaultBatchSize;
  int32_t m_MinimumAvailable = kDefaultMinimumAvailable;
  int32_t m_RequestedBatches = 0;
  int32_t m_OwnPlayer = -1;
  int32_t m_ServerPlayer = 0;
};
