/*
 * Carries a container's bytes from a feeding thread through a worker to mounted files and level
 * progress. Feed queues chunks under m_QueueLock, RunWorkerPass drains them through ProcessChunk
 * into the file stream, and UpdateProgress turns the processed size into complete levels under
 * gWebStreamLock. Results pass between threads behind atomic flags: the data is written first, the
 * flag is stored with release, and readers load the flag before they touch the data. A stream
 * starts with no references, so its creator has to Retain it, and the last Release joins the
 * worker before freeing what it used.
 */
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "PlatformDependent/CommonWebPlugin/CacheWriters.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The global web-stream lock: the list of streams, reference counts, file
// stream creation and the per-frame update. Taken before the persistent
// manager's lock, never after it.
Mutex gWebStreamLock;
// Built on first use, so the list exists however early the first stream is made. Read or change it
// only with gWebStreamLock held.
std::vector<BrimoWebStream*, STLAllocator<BrimoWebStream*>>& Streams()
{
  static std::vector<BrimoWebStream*, STLAllocator<BrimoWebStream*>> streams{STLAllocator<BrimoWebStream*>(kMemFile)};
  return streams;
}

// Erasing a stream that is no longer listed does nothing, so Release, the destructor and
// TakeCompleteLevels may all call this for one stream. Release and UpdateProgress already hold the
// lock at that point, which needs a mutex its owner can take again.
void RemoveFromStreams(BrimoWebStream* stream)
{
  Mutex::AutoLock lock(gWebStreamLock);
  auto& streams = Streams();
  streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
}

// Free chunks shared by every stream; the ones left at exit are freed with it.
class ChunkPool
{
public:
  ~ChunkPool()
  {
    for (size_t i = 0; i < m_Count; ++i)
      BRIMO_FREE(kMemFile, m_Free[i]);
    m_Count = 0;
  }
  // A reused buffer still holds old bytes, so only the first fill bytes of a chunk mean anything.
  // Null means the pool was empty and the allocation failed. Allocation happens outside the lock,
  // so other threads do not wait for it.
  uint8_t* Take()
  {
    {
      Mutex::AutoLock lock(m_Lock);
      if (m_Count > 0)
        return m_Free[--m_Count];
    }
    return static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemFile, kWebStreamChunkSize, kDefaultMemoryAlignment));
  }
  void Give(uint8_t* chunk)
  {
    {
      Mutex::AutoLock lock(m_Lock);
      if (m_Count < kWebStreamMaxPooledChunks)
      {
        m_Free[m_Count++] = chunk;
        return;
      }
    }
    BRIMO_FREE(kMemFile, chunk);
  }
  size_t Count()
  {
    Mutex::AutoLock lock(m_Lock);
    return m_Count;
  }

private:
  Mutex m_Lock;
  uint8_t* m_Free[kWebStreamMaxPooledChunks] = {};
  size_t m_Count = 0;
};
// constinit makes it a compile error for the pool to need start-up code, so it is ready before any
// static object that might use it.
constinit ChunkPool gChunkPool;

void DefaultWait(double seconds)
{
  Thread::Sleep(seconds);
}
std::atomic<WebStreamWaitFunction> gWait{&DefaultWait};

void Wait()
{
  // Loaded afresh for each wait, so a replaced function takes effect at the next poll, even in a
  // worker that is already running.
  gWait.load(std::memory_order_acquire)(kWebStreamWaitSeconds);
}
}

void SetWebStreamWaitFunction(WebStreamWaitFunction wait)
{
  gWait.store(wait != nullptr ? wait : &DefaultWait, std::memory_order_release);
}

size_t GetWebStreamPooledChunkCount()
{
  return gChunkPool.Count();
}

// --- Life ---------------------------------------------------------------------------

BrimoWebStream* BrimoWebStream::Create(std::string_view cacheKey, int32_t cacheVersion, bool startWorker)
{
  BrimoWebStream* stream = BRIMO_NEW(BrimoWebStream, kMemFile)(cacheKey, cacheVersion);
  {
    Mutex::AutoLock lock(gWebStreamLock);
    Streams().push_back(stream);
  }
  if (startWorker)
  {
    // Set before the thread runs, because WaitUntilDone and the destructor join only when it is
    // true.
    stream->m_WorkerStarted = true;
    stream->m_Thread.SetName("WebStream");
    stream->m_Thread.Run(&WorkerEntry, stream);
  }
  return stream;
}

BrimoWebStream::BrimoWebStream(std::string_view cacheKey, int32_t cacheVersion)
  : m_ChunksInUse(0), m_CacheKey(MakeLabeledString(cacheKey, kMemFile)), m_CacheVersion(cacheVersion),
    m_LevelsComplete(0), m_ReferenceCount(0), m_BodyBytesReceived(0), m_BundleInstanceId(0), m_RegisterFiles(false),
    m_RequiredLevelsComplete(false), m_HeaderParsed(false), m_Stop(false), m_DataComplete(false), m_Finished(false),
    m_Error(false), m_DownloadFailed(false), m_DownloadError(MakeLabeledString("", kMemFile)),
    m_FileStreamFinished(false), m_WorkerStarted(false), m_ErrorText(MakeLabeledString("", kMemFile)),
    m_FileStream(nullptr), m_Queue(STLAllocator<Chunk>(kMemFile))
{
}

// The worker is joined first because it uses the file stream and the queue that are freed below.
// Chunks it never reached go back to the pool here.
BrimoWebStream::~BrimoWebStream()
{
  m_Stop.store(true, std::memory_order_release);
  if (m_WorkerStarted)
    m_Thread.WaitForExit(true);
  if (FileStream* fileStream = GetFileStream())
    BRIMO_DELETE(fileStream, kMemFile);
  for (const Chunk& chunk : m_Queue)
    ReleaseChunk(chunk.buffer);
  m_Queue.clear();
  RemoveFromStreams(this);
}

void BrimoWebStream::Retain()
{
  Mutex::AutoLock lock(gWebStreamLock);
  ++m_ReferenceCount;
}

void BrimoWebStream::Release()
{
  {
    Mutex::AutoLock lock(gWebStreamLock);
    // With two owners the count drops from 2 to 1 and the stream lives on. From 1 to 0 it is
    // unlisted under the same lock that UpdateAllWebStreams holds, so no update can be visiting it
    // when it is deleted.
    if (--m_ReferenceCount > 0)
      return;
    // Out of the per-frame update before it starts coming apart.
    RemoveFromStreams(this);
  }
  // Destroyed outside the lock: the worker may need it to finish its chunk.
  BRIMO_DELETE(this, kMemFile);
}

// --- Download thread ----------------------------------------------------------------

uint8_t* BrimoWebStream::AcquireChunk(bool throttled)
{
  // Past the limit a download waits for the worker; data already in memory does not.
  while (m_ChunksInUse.fetch_add(1, std::memory_order_acq_rel) >= kWebStreamMaxChunksPerStream && throttled)
  {
    // fetch_add returns the old count: the ninth chunk sees 8 and passes, a tenth sees 9 and gives
    // its claim back before waiting. Without that, every poll would raise the count and the
    // worker's releases could not bring it below the limit.
    m_ChunksInUse.fetch_sub(1, std::memory_order_acq_rel);
    if (HasError() || m_Stop.load(std::memory_order_acquire))
      return nullptr;
    Wait();
  }
  uint8_t* chunk = gChunkPool.Take();
  if (chunk == nullptr)
    m_ChunksInUse.fetch_sub(1, std::memory_order_acq_rel);
  return chunk;
}

void BrimoWebStream::ReleaseChunk(uint8_t* buffer)
{
  m_ChunksInUse.fetch_sub(1, std::memory_order_acq_rel);
  gChunkPool.Give(buffer);
}

void BrimoWebStream::FeedDownloadedData(const uint8_t* bytes, size_t count, bool last)
{
  Feed(bytes, count, last, true);
}

void BrimoWebStream::FeedWholeData(const uint8_t* bytes, size_t count)
{
  Feed(bytes, count, true, false);
}

// Feeding 300000 bytes into an empty queue makes chunks of 131072, 131072 and 37856 bytes; the
// next call first tops up the last one with up to 93216 more.
void BrimoWebStream::Feed(const uint8_t* bytes, size_t count, bool last, bool throttled)
{
  while (count > 0)
  {
    Chunk chunk{nullptr, 0};
    {
      Mutex::AutoLock lock(m_QueueLock);
      // The last chunk leaves the queue while it is topped up, so the worker cannot take it half
      // copied and the copy needs no lock. Byte order holds only while one thread at a time feeds
      // the stream.
      if (!m_Queue.empty() && m_Queue.back().fill < kWebStreamChunkSize)
      {
        chunk = m_Queue.back();
        m_Queue.pop_back();
      }
    }
    if (chunk.buffer == nullptr)
    {
      chunk.buffer = AcquireChunk(throttled);
      if (chunk.buffer == nullptr)
        break;
    }
    const size_t piece = std::min(kWebStreamChunkSize - chunk.fill, count);
    memcpy(chunk.buffer + chunk.fill, bytes, piece);
    chunk.fill += piece;
    bytes += piece;
    count -= piece;
    Mutex::AutoLock lock(m_QueueLock);
    m_Queue.push_back(chunk);
  }
  // Set after the final push, so a worker that sees the flag also finds every queued chunk. A last
  // piece of 0 bytes just sets it.
  if (last)
    m_DataComplete.store(true, std::memory_order_release);
}

void BrimoWebStream::FailDownload(const LabeledString& error)
{
  // The first error stays: rewriting the text once the flag is set could collide with the worker
  // copying it.
  if (m_DownloadFailed.load(std::memory_order_acquire))
    return;
  m_DownloadError = error;
  m_DownloadFailed.store(true, std::memory_order_release);
}

// --- Worker -------------------------------------------------------------------------

void* BrimoWebStream::WorkerEntry(void* self)
{
  BrimoWebStream& stream = *static_cast<BrimoWebStream*>(self);
  while (!stream.m_Stop.load(std::memory_order_acquire))
  {
    if (stream.RunWorkerPass())
      return nullptr;
    Wait();
  }
  // Reached when m_Stop ends the loop, as the destructor does. A pass that returned true has
  // already finished the file stream, if there was one.
  stream.FinishFileStream();
  return nullptr;
}

void BrimoWebStream::FinishFileStream()
{
  FileStream* fileStream = GetFileStream();
  if (fileStream != nullptr && !m_FileStreamFinished)
  {
    // A failed stream's body is not finished as good: a cache writer then
    // leaves no entry.
    if (HasError())
      fileStream->SetError(m_ErrorText);
    fileStream->Finish();
  }
  m_FileStreamFinished = true;
}

void BrimoWebStream::Fail(const LabeledString& error)
{
  // Text before flag: other threads read the text only after HasError returns true.
  m_ErrorText = error;
  m_Error.store(true, std::memory_order_release);
}

bool BrimoWebStream::RunWorkerPass()
{
  if (HasError() || IsFinished())
    return true;
  // Checked before the queue, so chunks still waiting are not processed after a failed transfer;
  // the destructor releases them.
  if (m_DownloadFailed.load(std::memory_order_acquire))
  {
    Fail(m_DownloadError);
    FinishFileStream();
    return true;
  }
  // Read before the queue is drained. Read afterwards, it could turn true just after a final chunk
  // was pushed, and that chunk would be missed.
  const bool dataComplete = m_DataComplete.load(std::memory_order_acquire);
  for (;;)
  {
    Chunk chunk;
    {
      Mutex::AutoLock lock(m_QueueLock);
      // A partly filled chunk stays queued until it is full or the data has ended, which lets Feed
      // go on topping it up.
      if (m_Queue.empty() || (!dataComplete && m_Queue.front().fill < kWebStreamChunkSize))
        break;
      chunk = m_Queue.front();
      m_Queue.pop_front();
    }
    const bool processed = ProcessChunk(chunk.buffer, chunk.fill);
    ReleaseChunk(chunk.buffer);
    if (!processed)
      return true;
  }
  if (!dataComplete)
    return false;

  FileStream* fileStream = GetFileStream();
  if (fileStream == nullptr)
  {
    // The download ended before a whole header came.
    Fail(MakeLabeledString("Invalid Brimo Web File (Can't parse header).", kMemFile));
    return true;
  }
  // For a stored body announced as 940 bytes, 900 received bytes end here, and so do 1000.
  if (fileStream->GetProcessedSize() != fileStream->GetTotalSize() && !fileStream->HasError())
  {
    Fail(MakeLabeledString("Bad file length.", kMemFile));
    FinishFileStream();
    m_Finished.store(true, std::memory_order_release);
    return true;
  }
  // All the data is out: a level it does not reach would never complete, so
  // the container is at fault, and the stream fails rather than wait for ever.
  if (!fileStream->HasError() && fileStream->IsTotalSizeKnown())
  {
    // With levels ending at 100 and 300 and 200 bytes of data, reached stops at 1 and the error
    // names level 1.
    const int32_t levelCount = GetLevelCount();
    int32_t reached = 0;
    while (reached < levelCount && m_Header.levels[reached].uncompressedEnd <= fileStream->GetTotalSize())
      ++reached;
    if (levelCount == 0)
      Fail(MakeLabeledString(kWebStreamNoLevelsError, kMemFile));
    else if (reached < levelCount)
      Fail(MakeLabeledString(FormatString("Invalid Brimo Web File (level %d ends past the data).", reached), kMemFile));
  }
  // Finishing can fail by itself, for instance when a cache writer cannot move its folder, so the
  // error is looked at afterwards. m_Finished comes last because UpdateProgress takes it as the
  // sign that cached files are in place.
  FinishFileStream();
  if (fileStream->HasError() && !HasError())
    Fail(fileStream->GetError());
  m_Finished.store(true, std::memory_order_release);
  return true;
}

bool BrimoWebStream::ProcessChunk(const uint8_t* bytes, size_t count)
{
  if (!IsHeaderParsed())
  {
    // The parser gets the first chunk only, so the whole header has to fit into it: 131072 bytes,
    // or less when the data ends sooner.
    if (ParseWebStreamHeader(m_Header, bytes, bytes + count) != kWebStreamHeaderOK)
    {
      Fail(MakeLabeledString("Invalid Brimo Web File (Can't parse header).", kMemFile));
      m_Stop.store(true, std::memory_order_release);
      return false;
    }
    bytes += m_Header.headerSize;
    count -= m_Header.headerSize;
    // Publishes m_Header: other threads read its fields only after IsHeaderParsed returns true,
    // and the worker does not parse it again.
    m_HeaderParsed.store(true, std::memory_order_release);
  }
  FileStream* fileStream = GetFileStream();
  if (fileStream == nullptr && m_Header.complete)
  {
    // A download to be cached is written into the cache by a cache writer.
    // It is made outside the global lock (it makes and locks a folder) and
    // published under it.
    const bool cached = !m_CacheKey.empty();
    if (m_Header.compressed)
    {
      if (cached)
        fileStream = BRIMO_NEW(CompressedFileStreamCache, kMemFile)(m_CacheKey, m_CacheVersion);
      else
        fileStream = BRIMO_NEW(CompressedFileStreamMemory, kMemFile)();
    }
    else
    {
      // The announced size includes the header: 1000 bytes with a 60-byte header leave a body of
      // 940. A size smaller than the header gives 0 instead of wrapping round.
      const uint64_t total = m_Header.completeFileSize >= m_Header.headerSize
                               ? uint64_t(m_Header.completeFileSize - m_Header.headerSize) : 0;
      if (cached)
        fileStream = BRIMO_NEW(UncompressedFileStreamCache, kMemFile)(total, m_CacheKey, m_CacheVersion);
      else
        fileStream = BRIMO_NEW(UncompressedFileStreamMemory, kMemFile)(total);
    }
    Mutex::AutoLock lock(gWebStreamLock);
    m_FileStream.store(fileStream, std::memory_order_release);
  }
  if (count > 0)
  {
    fileStream->Process(bytes, count);
    if (fileStream->HasError())
    {
      Fail(fileStream->GetError());
      FinishFileStream();
      return false;
    }
  }
  // Counts body bytes only, and only after they were processed: a full first chunk with a 60-byte
  // header adds 131012.
  m_BodyBytesReceived.fetch_add(int64_t(count), std::memory_order_acq_rel);
  return true;
}

// --- Main thread --------------------------------------------------------------------

int32_t BrimoWebStream::GetLevelCount() const
{
  return IsHeaderParsed() ? int32_t(m_Header.levels.size()) : 0;
}

void BrimoWebStream::UpdateProgress()
{
  Mutex::AutoLock lock(gWebStreamLock);
  FileStream* fileStream = GetFileStream();
  if (HasError() || fileStream == nullptr)
    return;
  // Read before the processed size, so when it is true that size is final.
  const bool workerDone = IsFinished();
  const uint64_t processed = fileStream->GetProcessedSize();
  const int32_t levelCount = GetLevelCount();
  int32_t complete = m_LevelsComplete.load(std::memory_order_relaxed);
  // Counts on from the levels already taken and stops at the first one not fully produced: ends of
  // 100, 300 and 600 with 350 bytes processed give 2.
  while (complete < levelCount && m_Header.levels[complete].uncompressedEnd <= processed)
    ++complete;
  if (complete != m_LevelsComplete.load(std::memory_order_relaxed))
    TakeCompleteLevels(*fileStream, complete, workerDone);
}

void BrimoWebStream::TakeCompleteLevels(FileStream& fileStream, int32_t complete, bool workerDone)
{
  // Leaving early keeps the old level count, so UpdateProgress tries again at its next call. The
  // cache kinds wait for the worker because their files reach the entry folder only when the
  // writer finishes.
  const FileStreamKind kind = fileStream.GetKind();
  if (kind == kFileStreamCompressedCache || kind == kFileStreamStoredCache)
  {
    if (!workerDone)
      return;
  }
  else
  {
    // Failed only after the worker ended: nothing can write the error text any more.
    if (!fileStream.ParseDirectory())
    {
      if (workerDone)
        Fail(MakeLabeledString(kWebStreamDirectoryError, kMemFile));
      return;
    }
    PersistentManager* manager = GetPersistentManagerPtr();
    if (m_RegisterFiles && manager != nullptr)
    {
      // This runs again as further levels complete, so files mounted earlier are skipped.
      manager->Lock();
      for (const FileStream::File& file : fileStream.GetFiles())
        if (!manager->IsStreamLoaded(file.name))
          manager->LoadMemoryStream(file.name, file.blocks, size_t(file.offset), size_t(file.end));
      manager->Unlock();
    }
  }
  // Stored after mounting, so a thread that sees a level as complete also finds its files mounted.
  m_LevelsComplete.store(complete, std::memory_order_release);
  m_RequiredLevelsComplete.store(uint32_t(complete) >= m_Header.requiredLevelCount, std::memory_order_release);
  if (complete == GetLevelCount())
    RemoveFromStreams(this);
}

// Do not call this with gWebStreamLock held: the worker takes that lock to publish its file
// stream, and the join would never return. The worker itself ends only after the last piece, a
// failure or a stop.
void BrimoWebStream::WaitUntilDone()
{
  if (m_WorkerStarted)
    m_Thread.WaitForExit(false);
  UpdateProgress();
}

float BrimoWebStream::GetProgressForLevel(int32_t level)
{
  if (level < 0 || level >= GetLevelCount())
  {
    ErrorString("GetProgressForLevel level index is out of range");
    return 0.0f;
  }
  if (level < GetLevelsComplete())
    return 1.0f;
  const uint32_t end = m_Header.levels[level].compressedEnd;
  // A level that needs no body bytes has all it needs.
  if (end == 0)
    return 1.0f;
  // With an end of 1000, 250 body bytes give 0.25; 1500 are clamped to 1, the surplus belonging to
  // later levels. The result can be 1 before the level counts as complete, as in a cached stream
  // whose worker is still running.
  const double progress = double(GetBodyBytesReceived()) / double(end);
  return float(std::clamp(progress, 0.0, 1.0));
}

float BrimoWebStream::GetProgress()
{
  if (!IsHeaderParsed())
    return 0.0f;
  // Levels complete in order, so the last required one stands for them all: with 2 required, level
  // 1 is asked.
  return GetProgressForLevel(int32_t(m_Header.requiredLevelCount) - 1);
}

void UpdateAllWebStreams()
{
  Mutex::AutoLock lock(gWebStreamLock);
  auto& streams = Streams();
  for (size_t i = 0; i < streams.size();)
  {
    // When the stream at index 0 leaves the list, the next one slides into its place, so the index
    // moves on only if the same stream is still there.
    BrimoWebStream* stream = streams[i];
    stream->UpdateProgress();
    // A stream whose levels are all complete has left the list.
    if (i < streams.size() && streams[i] == stream)
      ++i;
  }
}
