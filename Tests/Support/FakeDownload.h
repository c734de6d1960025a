/*
 * Stands in for a WWW download without any transfer: the test supplies bytes and progress, and the
 * overrides report them back. The full and partial getters read the same buffer, and completion is
 * derived from progress alone. Counters of references and lock depth let a test check that its
 * user balances those calls.
 */
#pragma once
// A download whose bytes, progress and URL the test sets by hand, for the
// audio clip streams' file callbacks and their fuzz target. Arrive() appends
// bytes as the download thread would (under the partial-data lock).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "Runtime/Export/WWW/WWW.h"

class FakeDownload final : public WWW
{
public:
  // The 65536 reserved bytes keep pointers from GetData and GetPartialData valid across Arrive
  // while the total stays within them; growth beyond that may move the buffer.
  explicit FakeDownload(std::string url) : WWW(false, 0), m_Url(std::move(url)) { m_Bytes.reserve(1 << 16); }

  void Arrive(const uint8_t* bytes, size_t count, float progress)
  {
    // The mutex is recursive, so a thread already holding the partial-data lock can call this
    // without deadlock.
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_Bytes.insert(m_Bytes.end(), bytes, bytes + count);
    m_Progress = progress;
  }
  void SetProgress(float progress) { m_Progress = progress; }
  int References() const { return m_References; }
  int PartialLockDepth() const { return m_LockDepth; }

  void Retain() override { ++m_References; }
  // Only counts, starting from 1. Reaching 0 deletes nothing, so the test keeps ownership and can
  // still read the count.
  void Release() override { --m_References; }
  const uint8_t* GetData() override { return m_Bytes.data(); }
  const uint8_t* GetPartialData() const override { return m_Bytes.data(); }
  size_t GetSize() override { return m_Bytes.size(); }
  size_t GetPartialSize() const override { return m_Bytes.size(); }
  double GetETA() const override { return 0.0; }
  void LockPartialData() override
  {
    m_Lock.lock();
    // Changed only while the mutex is held, here after locking and below before unlocking.
    ++m_LockDepth;
  }
  void UnlockPartialData() override
  {
    --m_LockDepth;
    m_Lock.unlock();
  }
  void Cancel() override {}
  bool IsDone() const override { return m_Progress >= 1.0f; }
  float GetProgress() const override { return m_Progress; }
  float GetUploadProgress() const override { return 1.0f; }
  LabeledString GetError() override { return LabeledString(); }
  const char* GetUrl() const override { return m_Url.c_str(); }
  LabeledString GetResponseHeaders() override { return LabeledString(); }
  bool HasDownloadedOrMayBlock() override { return IsDone(); }
  void BlockUntilDone() override {}
  int32_t GetType() const override { return 0; }

private:
  std::string m_Url;
  std::vector<uint8_t> m_Bytes;
  float m_Progress = 0.0f;
  int m_References = 1;
  int m_LockDepth = 0;
  mutable std::recursive_mutex m_Lock;
};
