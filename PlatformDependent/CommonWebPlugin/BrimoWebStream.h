#pragma once
// BrimoWebStream: reads a content container (WebStreamFormat.h) while it
// downloads. The download thread pushes the bytes it receives
// (FeedDownloadedData) into a queue of 128 KB chunks; the stream's worker
// thread parses the header, hands the body to a file stream (FileStream.h)
// and counts the data produced; the main thread, once per frame
// (UpdateAllWebStreams), turns that count into complete levels, mounts the
// listed files of complete levels in the persistent manager when asked to,
// and reports progress per level.
//
// Throttling: a stream fed by a download holds at most 9 chunks; the
// download thread waits (0.05 s at a time) for the worker to free one, and
// gives up once the stream has failed. A container already in memory is fed
// whole (FeedWholeData). Free chunks (at most 4) are shared by all streams.
//
// Failures never raise: they end the stream with an error text (HasError,
// GetError). Once the worker has finished with the whole body, a stream
// always ends: a directory that cannot be read, a container without levels
// and a level whose data end lies past the data fail it instead of leaving
// it waiting for ever.
//
// Lifetime: reference counted (Retain / Release, the creator retains). Files
// mounted from a stream read its blocks in place: their owner unloads them
// before the stream's last Release.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include "PlatformDependent/CommonWebPlugin/FileStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"

inline constexpr size_t kWebStreamChunkSize = 131072;
inline constexpr int32_t kWebStreamMaxChunksPerStream = 9;
inline constexpr size_t kWebStreamMaxPooledChunks = 4;
inline constexpr double kWebStreamWaitSeconds = 0.05;
inline constexpr const char* kWebStreamNoLevelsError = "Invalid Brimo Web File (no levels).";

class BrimoWebStream
{
public:
  // An empty cache key: the body stays in memory. startWorker false leaves
  // the worker's passes to the caller (RunWorkerPass), for tests and fuzzing.
  static BrimoWebStream* Create(std::string_view cacheKey, int32_t cacheVersion, bool startWorker = true);

  void Retain();
  void Release();

  // Download thread.
  void FeedDownloadedData(const uint8_t* bytes, size_t count, bool last);
  // The whole container, already in memory (a bundle made from bytes): fed
  // at once, past the chunk limit, so the caller never waits for the worker.
  // The limit only keeps a download from buffering without bound.
  void FeedWholeData(const uint8_t* bytes, size_t count);
  // The transfer failed before its last piece: the worker fails the stream
  // with the error at its next pass, so owners see it end. Called once.
  void FailDownload(const LabeledString& error);

  // Main thread.
  void UpdateProgress();
  void WaitUntilDone();
  float GetProgressForLevel(int32_t level);
  float GetProgress();

  // One pass of the worker (processes every chunk that is ready); true once
  // the worker is done, by success or failure.
  bool RunWorkerPass();

  void SetRegisterFiles(bool registerFiles) { m_RegisterFiles = registerFiles; }
  void SetThreadPriority(int32_t priority) { m_Thread.SetPriority(priority); }
  void SetBundleInstanceId(int32_t id) { m_BundleInstanceId = id; }
  int32_t GetBundleInstanceId() const { return m_BundleInstanceId; }
  const LabeledString& GetCacheKey() const { return m_CacheKey; }
  int32_t GetCacheVersion() const { return m_CacheVersion; }

  // Written by whichever thread updates (the main thread, or the loading
  // thread waiting for a stream): read from any.
  int32_t GetLevelsComplete() const { return m_LevelsComplete.load(std::memory_order_acquire); }
  bool AreRequiredLevelsComplete() const { return m_RequiredLevelsComplete.load(std::memory_order_acquire); }
  bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
  bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
  bool HasError() const { return m_Error.load(std::memory_order_acquire); }
  // Valid once HasError.
  const LabeledString& GetError() const { return m_ErrorText; }
  // Valid once IsHeaderParsed.
  const WebStreamHeader& GetHeader() const { return m_Header; }
  // Null until the header is parsed.
  FileStream* GetFileStream() const { return m_FileStream.load(std::memory_order_acquire); }
  int64_t GetBodyBytesReceived() const { return m_BodyBytesReceived.load(std::memory_order_acquire); }

private:
  struct Chunk
  {
    uint8_t* buffer;
    size_t fill;
  };

  // Only Release destroys a stream.
  template<class T>
  friend void BrimoDeleteWithLabel(T* p, MemLabelId label);
  BrimoWebStream(std::string_view cacheKey, int32_t cacheVersion);
  ~BrimoWebStream();
  BrimoWebStream(const BrimoWebStream&) = delete;
  BrimoWebStream& operator=(const BrimoWebStream&) = delete;

  static void* WorkerEntry(void* self);
  void Feed(const uint8_t* bytes, size_t count, bool last, bool throttled);
  uint8_t* AcquireChunk(bool throttled);
  void ReleaseChunk(uint8_t* buffer);
  bool ProcessChunk(const uint8_t* bytes, size_t count);
  void Fail(const LabeledString& error);
  void FinishFileStream();
  // Takes complete as the count of complete levels, mounting their files
  // when asked, unless they cannot be taken yet (or the directory fails).
  void TakeCompleteLevels(FileStream& fileStream, int32_t complete, bool workerDone);
  int32_t GetLevelCount() const;

  std::atomic<int32_t> m_ChunksInUse;
  LabeledString m_CacheKey;
  int32_t m_CacheVersion;
  std::atomic<int32_t> m_LevelsComplete;
  int32_t m_ReferenceCount;
  std::atomic<int64_t> m_BodyBytesReceived;
  int32_t m_BundleInstanceId;

  bool m_RegisterFiles;
  std::atomic<bool> m_RequiredLevelsComplete;
  std::atomic<bool> m_HeaderParsed;
  std::atomic<bool> m_Stop;
  std::atomic<bool> m_DataComplete;
  std::atomic<bool> m_Finished;
  std::atomic<bool> m_Error;
  std::atomic<bool> m_DownloadFailed;
  LabeledString m_DownloadError;  // written before m_DownloadFailed is set
  bool m_FileStreamFinished;
  bool m_WorkerStarted;
  LabeledString m_ErrorText;

  WebStreamHeader m_Header;
  Thread m_Thread;
  std::atomic<FileStream*> m_FileStream;
  Mutex m_QueueLock;
  std::deque<Chunk, STLAllocator<Chunk>> m_Queue;
};

// Main thread, once per frame: UpdateProgress on every stream still completing levels.
void UpdateAllWebStreams();

// The wait between polls of the worker and of a throttled download thread
// (Thread::Sleep unless a test injects its own); null restores the default.
typedef void (*WebStreamWaitFunction)(double seconds);
void SetWebStreamWaitFunction(WebStreamWaitFunction wait);

// How many free chunks the shared pool holds (tests).
size_t GetWebStreamPooledChunkCount();
