#pragma once
// WWW: the engine's download request. Scripts create one with a URL,
// optional POST data and optional request headers, poll it or yield it from
// a coroutine, and take its bytes, response headers or error text, or the
// web stream made from it. WWWDownload transfers the URL through libcurl on
// a thread of its own; while the bytes arrive it checks whether they form a
// content container and, if so, hands them to a BrimoWebStream.
//
// What it does with outside data: only http, https and file URLs are
// fetched, and redirects go to http or https only, at most
// kWWWMaxRedirects of them. HTTPS peers are verified against the system's
// trust store, or against the file that SSL_CERT_FILE names. A
// Content-Length sizes the buffer only up to kWWWMaxPreallocation; the
// buffer grows by what really arrives, and a failed growth keeps what was
// received and fails the request with "WWW: out of memory". Request header
// names and values that hold a line break are refused at creation.
//
// Downloads never raise: a failure ends the request done with an error text.
// Lifetime: reference counted; the creator holds the first reference.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LabeledString.h"

class AudioClip;
class BrimoWebStream;

typedef std::map<std::string, std::string> WWWHeaders;

inline constexpr int32_t kWWWMaxRedirects = 10;
inline constexpr size_t kWWWMaxPreallocation = size_t(16) << 20;
inline constexpr size_t kWWWErrorBufferSize = 256;
inline constexpr const char* kWWWCancelledError = "WWW request was cancelled";
inline constexpr const char* kWWWOutOfMemoryError = "WWW: out of memory";

class WWW
{
public:
  // A new request, started, with one reference held by the caller. postLength
  // -1 means no POST; a header map needs POST data.
  static WWW* Create(std::string_view url, const uint8_t* postData, int32_t postLength, const WWWHeaders& headers,
                     bool cached, int32_t cacheVersion);

  virtual ~WWW();

  virtual void Retain() = 0;
  virtual void Release() = 0;
  virtual const uint8_t* GetData() = 0;
  virtual const uint8_t* GetPartialData() const = 0;
  virtual size_t GetSize() = 0;
  virtual size_t GetPartialSize() const = 0;
  virtual double GetETA() const = 0;
  virtual void LockPartialData() = 0;
  virtual void UnlockPartialData() = 0;
  virtual void Cancel() = 0;
  virtual bool IsDone() const = 0;
  virtual float GetProgress() const = 0;
  virtual float GetUploadProgress() const = 0;
  // Empty when there is no error.
  virtual LabeledString GetError() = 0;
  virtual void SetError(std::string_view) {}
  virtual const char* GetUrl() const = 0;
  virtual LabeledString GetResponseHeaders() = 0;
  virtual bool HasDownloadedOrMayBlock() = 0;
  virtual void BlockUntilDone() = 0;
  virtual int32_t GetSecurityPolicy() const { return 1; }
  virtual int32_t GetType() const = 0;
  virtual BrimoWebStream* GetBrimoWebStream() const { return m_WebStream; }
  virtual void SetThreadPriority(int32_t priority);

  int32_t GetThreadPriority() const { return m_ThreadPriority; }
  // The clip that streams from this download (it retains the download while
  // it does, and clears this when it goes). Main thread.
  AudioClip* GetAudioClip() const { return m_AudioClip; }
  void SetAudioClip(AudioClip* clip) { m_AudioClip = clip; }

  // Calls callback(object, userData) once, from the frame after the request
  // is done; then cleanup(userData). The request is retained meanwhile. This
  // is the wake-up of a coroutine that yields a WWW.
  static void CallWhenDone(WWW* request, DelayedCallFunction* callback, Object* object, void* userData,
                           CleanupUserData* cleanup);
  // Drops every such call arranged for the object, each with its clean-up.
  static void CancelCallsWhenDone(int32_t objectID);

protected:
  WWW(bool cached, int32_t cacheVersion);

  BrimoWebStream* m_WebStream;
  bool m_WebStreamTestDone;
  size_t m_WebStreamFedSize;
  bool m_Cached;
  int32_t m_CacheVersion;
  int32_t m_ThreadPriority;
  AudioClip* m_AudioClip = nullptr;
  LabeledString m_ResponseHeaders;
};

class WWWDownload : public WWW
{
public:
  void Retain() override;
  void Release() override;
  const uint8_t* GetData() override;
  const uint8_t* GetPartialData() const override { return m_Data; }
  size_t GetSize() override;
  size_t GetPartialSize() const override { return m_Size.load(std::memory_order_acquire); }
  double GetETA() const override;
  void LockPartialData() override { m_DataLock.Lock(); }
  void UnlockPartialData() override { m_DataLock.Unlock(); }
  void Cancel() override;
  bool IsDone() const override;
  float GetProgress() const override { return m_Progress.load(std::memory_order_acquire); }
  float GetUploadProgress() const override { return m_UploadProgress.load(std::memory_order_acquire); }
  LabeledString GetError() override;
  void SetError(std::string_view error) override;
  const char* GetUrl() const override { return m_Url.c_str(); }
  LabeledString GetResponseHeaders() override;
  bool HasDownloadedOrMayBlock() override;
  void BlockUntilDone() override;
  int32_t GetType() const override { return 0; }
  // The download thread makes the stream: read under the data lock.
  BrimoWebStream* GetBrimoWebStream() const override;
  void SetThreadPriority(int32_t priority) override;

  // The buffer's capacity (tests of its growth).
  size_t GetCapacity();
  // 0, -1 when the request failed at creation, else libcurl's result.
  int32_t GetResult() const { return m_Result.load(std::memory_order_acquire); }

  // The capacity the buffer grows to for a piece of n bytes: the expected
  // size (else the web stream's complete size, else 0), and when that does
  // not hold the piece, capacity * 1.5 + n. Never above what fits in memory:
  // 0 when no capacity can hold the piece.
  static size_t ChooseCapacity(size_t capacity, size_t size, size_t n, uint64_t expected);

private:
  friend class WWW;
  WWWDownload(std::string_view url, bool cached, int32_t cacheVersion);
  ~WWWDownload() override;
  void Start(const uint8_t* postData, int32_t postLength, const WWWHeaders& headers);
  void FailAtCreation(const char* error);

  static void* DownloadThread(void* self);
  int32_t PerformTransfer();
  bool Append(const uint8_t* bytes, size_t n);
  void FeedWebStream(bool last);

  static size_t WriteCallback(char* bytes, size_t size, size_t count, void* self);
  static size_t HeaderCallback(char* bytes, size_t size, size_t count, void* self);
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
  static int ProgressCallback(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                              int64_t uploaded);

  // Guarded by the data lock: the buffer, its capacity, the header text, the hand-off.
  mutable Mutex m_DataLock;
  uint8_t* m_Data;
  size_t m_Capacity;
  std::atomic<size_t> m_Size;

  // Guarded by its own lock: written by the download thread and by Cancel.
  mutable Mutex m_ErrorLock;
  LabeledString m_Error;

  std::atomic<bool> m_Abort;
  std::atomic<float> m_Progress;
  std::atomic<float> m_UploadProgress;
  std::atomic<uint64_t> m_ExpectedSize;
  std::atomic<double> m_ETA;
  double m_StartTime;

  uint8_t* m_PostData;
  int32_t m_PostLength;
  int32_t m_PostPosition;
  WWWHeaders m_Headers;

  Thread m_Thread;
  std::atomic<bool> m_ThreadStarted;
  std::string m_Url;
  std::atomic<int32_t> m_Result;
  // Counted without a lock: the last release deletes the request, and the
  // other holder may still be inside an unlock of a lock it owned.
  std::atomic<int32_t> m_ReferenceCount;
};

// Response header parsing (outside data). A "Content-Length:" line in any
// case with a decimal count that fits 64 bits; false for anything else.
bool ParseWWWContentLength(std::string_view line, uint64_t* length);
// When the header text starts with "HTTP" and its first line's text after
// the first blank starts with a status above 399: that text (a carriage
// return included) into status, and true. Later status lines (after
// redirects) do not count.
bool ParseWWWStatusError(std::string_view headers, LabeledString* status);

// EstimateTimeLeft: seconds left at the mean rate since start (elapsed at
// least 0.1 s); +infinity while nothing has arrived.
double EstimateTimeLeft(uint64_t received, uint64_t total, double start, double now);
