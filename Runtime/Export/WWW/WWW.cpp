/*
 * Downloads a URL with libcurl on a worker thread into one growing buffer and, when the bytes
 * prove to be a web stream container, passes them on to a BrimoWebStream while the transfer still
 * runs. Create builds a WWWDownload and Start checks the input and launches the thread; curl's
 * callbacks then fill the buffer, the response headers and the progress values that other threads
 * poll. While the worker runs, m_DataLock guards changes to the buffer, headers and stream
 * pointer, m_ErrorLock guards the error text, and the counters are atomic. Requests are reference
 * counted, and the last release stops the transfer and joins the thread.
 */
#include "Runtime/Export/WWW/WWW.h"

#include <curl/curl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"

namespace
{
const char* const kUserAgent = "BrimoPlayer/";

// Global set-up must be finished before a transfer uses curl; call_once also makes a second caller
// wait until the first has completed it.
void InitializeCurlOnce()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HoldsLineBreak(std::string_view text)
{
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Whether the bytes received so far are a container. Plain data is told by
// its first bytes, once, however long it grows; only a container's header is
// parsed again as bytes come, and only within the first chunk, where the
// stream needs it whole: past that the stream is made and fails with its
// header error.
WebStreamHeaderResult TestForWebStream(const uint8_t* data, size_t size)
{
  const WebStreamHeaderResult signature = CheckWebStreamSignature(data, data + size);
  if (signature != kWebStreamHeaderOK)
    return signature;
  WebStreamHeader header;
  const WebStreamHeaderResult result = ParseWebStreamHeader(header, data, data + size);
  return result == kWebStreamHeaderNeedMoreData && size >= kWebStreamChunkSize ? kWebStreamHeaderOK : result;
}
}

// Reads the number from a header line, whatever the case of the name: "Content-Length: 42" gives
// 42. Text after the digits is ignored, and the output is written only on success.
bool ParseWWWContentLength(std::string_view line, uint64_t* length)
{
  static const char kName[] = "content-length:";
  // The terminating zero is not part of the name, so this is 15. A line of just that length has no
  // value and is refused below.
  const size_t nameLength = sizeof(kName) - 1;
  if (line.size() <= nameLength)
    return false;
  // The name is stored in lower case, so only the line's characters are folded. The cast matters
  // because tolower is undefined for negative char values.
  for (size_t i = 0; i < nameLength; ++i)
    if (char(std::tolower(static_cast<unsigned char>(line[i]))) != kName[i])
      return false;
  size_t at = nameLength;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
    ++at;
  uint64_t value = 0;
  size_t digits = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits)
  {
    const uint64_t digit = uint64_t(line[at] - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161 a digit of 5 still
    // fits, giving the largest 64-bit number, while a 6 lowers the limit to 1844674407370955160
    // and the line is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  if (digits == 0)
    return false;
  *length = value;
  return true;
}

// Looks only at the first line of the headers: "HTTP/1.1 404 Not Found" has its code after the
// first blank, 404 is above 399, and the text from the code on becomes the status. Headers that do
// not begin with HTTP never count as an error.
bool ParseWWWStatusError(std::string_view headers, LabeledString* status)
{
  if (headers.substr(0, 4) != "HTTP")
    return false;
  const std::string_view firstLine = headers.substr(0, headers.find('\n'));
  const size_t blank = firstLine.find(' ');
  if (blank == std::string_view::npos)
    return false;
  const std::string_view text = firstLine.substr(blank + 1);
  int32_t code = 0;
  // Nine digits at most keep the code within 32 bits; with no digit it stays 0 and so is no error.
  for (size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
    code = code * 10 + (text[i] - '0');
  if (code <= 399)
    return false;
  status->assign(text.data(), text.size());
  return true;
}

namespace
{
// The delayed call behind WWW::CallWhenDone.
struct CallWhenDoneRecord
{
  // Holds one reference, taken in CallWhenDone and given back in CleanupWhenDone, so the request
  // outlives the wait.
  WWW* request;
  DelayedCallFunction* callback;
  // The key under which the delayed call is registered and cancelled; 0 when there is no object.
  int32_t objectID;
  void* userData;
  CleanupUserData* cleanup;
};

// Picks out one record, so that finishing one wait leaves the same object's other waits in place.
bool IsRecord(void* callUserData, void* record)
{
  return callUserData == record;
}

void RunWhenDone(Object* object, void* userData)
{
  CallWhenDoneRecord* record = static_cast<CallWhenDoneRecord*>(userData);
  if (!record->request->IsDone())
    return;
  record->callback(object, record->userData);
  // The call repeats each frame until it is cancelled here, which makes the callback fire once.
  // CleanupWhenDone deletes the record, so nothing may use it after this line.
  GetDelayedCallManager().CancelDelayedCall(record->objectID, &RunWhenDone, &IsRecord, record);
}

void CleanupWhenDone(void* userData)
{
  CallWhenDoneRecord* record = static_cast<CallWhenDoneRecord*>(userData);
  record->request->Release();
  if (record->cleanup != nullptr)
    record->cleanup(record->userData);
  delete record;
}
}

// Divides what is left by the average rate since the start: 250 of 1000 bytes after 5 seconds is
// 50 a second, so 15 seconds remain. With nothing received the answer is infinity.
double EstimateTimeLeft(uint64_t received, uint64_t total, double start, double now)
{
  // The comparison keeps the unsigned subtraction from wrapping when more has arrived than was
  // announced.
  const double remaining = total > received ? double(total - received) : 0.0;
  // The floor of 0.1 seconds avoids a division by zero and wild rates at the very start.
  const double elapsed = std::max(now - start, 0.1);
  const double rate = double(received) / elapsed;
  if (rate <= 0.0)
    return std::numeric_limits<double>::infinity();
  return remaining / rate;
}

// --- WWW ------------------------------------------------------------------------------

WWW::WWW(bool cached, int32_t cacheVersion)
  : m_WebStream(nullptr), m_WebStreamTestDone(false), m_WebStreamFedSize(0), m_Cached(cached),
    m_CacheVersion(cacheVersion), m_ThreadPriority(kNormalPriority)
{
}

// Gives back the reference that FeedWebStream took. The derived destructor has run by now, so the
// worker no longer feeds the stream.
WWW::~WWW()
{
  if (m_WebStream != nullptr)
    m_WebStream->Release();
}

void WWW::SetThreadPriority(int32_t priority)
{
  m_ThreadPriority = priority;
  if (m_WebStream != nullptr)
    m_WebStream->SetThreadPriority(priority);
}

// The caller owns the one reference the new request starts with. A refused request is returned
// too, already finished and carrying its error.
WWW* WWW::Create(std::string_view url, const uint8_t* postData, int32_t postLength, const WWWHeaders& headers,
                 bool cached, int32_t cacheVersion)
{
  WWWDownload* request = new WWWDownload(url, cached, cacheVersion);
  request->Start(postData, postLength, headers);
  return request;
}

void WWW::CallWhenDone(WWW* request, DelayedCallFunction* callback, Object* object, void* userData,
                       CleanupUserData* cleanup)
{
  const int32_t objectID = object != nullptr ? object->GetInstanceID() : 0;
  CallWhenDoneRecord* record = new CallWhenDoneRecord{request, callback, objectID, userData, cleanup};
  request->Retain();
  // A delay of 0 becomes "due at once"; repeating every frame, never in this one.
  CallDelayed(&RunWhenDone, objectID, 0.0f, record, -1.0f, &CleanupWhenDone, kRunDynamicFrameRate | kWaitForNextFrame);
}

void WWW::CancelCallsWhenDone(int32_t objectID)
{
  // Without a matching function this drops all of the object's waits, not just one. The pointer
  // form allows for the manager being gone.
  if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
    manager->CancelDelayedCall(objectID, &RunWhenDone);
}

// --- WWWDownload: life ----------------------------------------------------------------

WWWDownload::WWWDownload(std::string_view url, bool cached, int32_t cacheVersion)
  : WWW(cached, cacheVersion), m_Data(nullptr), m_Capacity(0), m_Size(0), m_Abort(false), m_Progress(0.0f),
    m_UploadProgress(0.0f), m_ExpectedSize(0), m_ETA(std::numeric_limits<double>::infinity()),
    m_StartTime(GetTimeSinceStartup()), m_PostData(nullptr), m_PostLength(-1), m_PostPosition(0),
    m_ThreadStarted(false), m_Url(url), m_Result(0), m_ReferenceCount(1)
{
}

// No thread and no stream exist at this point, so IsDone holds at once and a waiting script gets
// on to read the error.
void WWWDownload::FailAtCreation(const char* error)
{
  SetError(error);
  m_Result.store(-1, std::memory_order_release);
  m_Progress.store(1.0f, std::memory_order_release);
}

void WWWDownload::Start(const uint8_t* postData, int32_t postLength, const WWWHeaders& headers)
{
  if (postData == nullptr && postLength > 0)
    return FailAtCreation("Internal error when creating request. Post data is NULL but length is larger than 0");
  if (postLength < 0 && !headers.empty())
    return FailAtCreation("Error when creating request. GET request with custom headers is not supported.");
  if (postData != nullptr && postLength == 0)
    return FailAtCreation("Error when creating request. POST request with a zero-sized post buffer is not supported.");
  for (const auto& [name, value] : headers)
    if (HoldsLineBreak(name) || HoldsLineBreak(value))
      return FailAtCreation("Error when creating request. A header name or value holds a line break.");

  m_Headers = headers;
  if (postData != nullptr && postLength > 0)
  {
    // The worker reads the body after Start has returned, when the caller's array may be gone, so
    // it needs its own copy.
    m_PostData = static_cast<uint8_t*>(std::malloc(size_t(postLength)));
    if (m_PostData == nullptr)
      return FailAtCreation(kWWWOutOfMemoryError);
    memcpy(m_PostData, postData, size_t(postLength));
    // Set only after the copy succeeded: PerformTransfer takes a length of 0 or more as the sign
    // to post, and -1 means no body.
    m_PostLength = postLength;
  }
  InitializeCurlOnce();
  // Tells the destructor and BlockUntilDone that there is a thread to join. The headers and post
  // data must be complete before Run, as the worker uses them without a lock.
  m_ThreadStarted.store(true, std::memory_order_release);
  m_Thread.SetName("WWW download");
  m_Thread.SetPriority(m_ThreadPriority);
  m_Thread.Run(&DownloadThread, this);
}

WWWDownload::~WWWDownload()
{
  // A request dropped while it runs stops its transfer rather than waiting it out.
  m_Abort.store(true, std::memory_order_release);
  // The join has to precede the frees, because the callbacks write m_Data and read m_PostData
  // until the thread ends.
  if (m_ThreadStarted.load(std::memory_order_acquire))
    m_Thread.WaitForExit(false);
  std::free(m_Data);
  std::free(m_PostData);
}

void WWWDownload::Retain()
{
  // Relaxed order is enough, since whoever adds a reference already holds one.
  m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

void WWWDownload::Release()
{
  // The last release sees every other holder's writes before it deletes.
  if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

// --- WWWDownload: queries -------------------------------------------------------------

void WWWDownload::BlockUntilDone()
{
  // The thread is joined before the stream is looked up: the worker creates the stream, so an
  // earlier look could miss it and return too soon.
  if (m_ThreadStarted.load(std::memory_order_acquire))
    m_Thread.WaitForExit(false);
  if (BrimoWebStream* stream = GetBrimoWebStream())
    stream->WaitUntilDone();
}

// Waits for the whole transfer, after which the buffer no longer moves. The pointer belongs to the
// request, and may be null when no bytes came.
const uint8_t* WWWDownload::GetData()
{
  BlockUntilDone();
  return m_Data;
}

size_t WWWDownload::GetSize()
{
  BlockUntilDone();
  return m_Size.load(std::memory_order_acquire);
}

size_t WWWDownload::GetCapacity()
{
  Mutex::AutoLock lock(m_DataLock);
  return m_Capacity;
}

// Until the first progress report with a known size this is infinity; once the request is done it
// is 0, whatever was stored last.
double WWWDownload::GetETA() const
{
  return IsDone() ? 0.0 : m_ETA.load(std::memory_order_acquire);
}

// The pointer comes without a reference of its own, so it is good only as long as the caller holds
// the request.
BrimoWebStream* WWWDownload::GetBrimoWebStream() const
{
  Mutex::AutoLock lock(m_DataLock);
  return m_WebStream;
}

bool WWWDownload::IsDone() const
{
  // Read before the stream on purpose. In the other order the worker could publish a stream and
  // end between the two reads, and the request would look done while that stream still had work
  // left.
  const bool threadEnded = !m_Thread.IsRunning();
  BrimoWebStream* const stream = GetBrimoWebStream();
  if (stream == nullptr)
    return threadEnded;
  // A transfer that failed after the stream appeared fails the stream too
  // (DownloadThread), but its own error already tells.
  if (stream->AreRequiredLevelsComplete() || stream->HasError())
    return true;
  Mutex::AutoLock lock(m_ErrorLock);
  return threadEnded && !m_Error.empty();
}

void WWWDownload::Cancel()
{
  // The text is set before the abort flag, so that PerformTransfer finds an error already there
  // and does not put curl's own message in its place.
  SetError(kWWWCancelledError);
  if (m_Thread.IsRunning())
    m_Abort.store(true, std::memory_order_release);
}

void WWWDownload::SetError(std::string_view error)
{
  Mutex::AutoLock lock(m_ErrorLock);
  // A later error replaces an earlier one, and a long text is cut to one character less than the
  // buffer size.
  m_Error = error.substr(0, kWWWErrorBufferSize - 1);
}

LabeledString WWWDownload::GetError()
{
  {
    // The block ends the lock early, because SetError further down takes the same one.
    Mutex::AutoLock lock(m_ErrorLock);
    if (!m_Error.empty())
      return m_Error;
  }
  BrimoWebStream* const stream = GetBrimoWebStream();
  if (stream == nullptr || !stream->HasError() || stream->GetError().empty())
    return LabeledString();
  // Storing the stream's error with the URL added means later calls return it from the first
  // branch, and IsDone can see it too.
  SetError(std::string(std::string_view(stream->GetError())) + " URL: " + m_Url);
  Mutex::AutoLock lock(m_ErrorLock);
  return m_Error;
}

LabeledString WWWDownload::GetResponseHeaders()
{
  Mutex::AutoLock lock(m_DataLock);
  return m_ResponseHeaders;
}

bool WWWDownload::HasDownloadedOrMayBlock()
{
  const LabeledString error = GetError();
  if (!error.empty())
  {
    ErrorString(FormatString("You are trying to load data from a www stream which had the following error when "
                             "downloading.\n%s", error.c_str()).c_str());
    return false;
  }
  if (IsDone())
    return true;
  // With a start position of 0, rfind tests the prefix only. Local files pass although unfinished,
  // since the getters then block until the bytes are there.
  if (m_Url.rfind("file://", 0) != 0)
  {
    ErrorString("You are trying to load data from a www stream which has not completed the download yet.\n"
                "You need to yield the download or wait until isDone returns true.");
    return false;
  }
  return true;
}

void WWWDownload::SetThreadPriority(int32_t priority)
{
  // Under this lock a change either comes before FeedWebStream publishes a new stream, which then
  // takes the new priority, or finds the stream and sets it directly.
  Mutex::AutoLock lock(m_DataLock);
  WWW::SetThreadPriority(priority);
  m_Thread.SetPriority(priority);
}

// --- WWWDownload: the transfer --------------------------------------------------------

void* WWWDownload::DownloadThread(void* self)
{
  WWWDownload& request = *static_cast<WWWDownload*>(self);
  const int32_t result = request.PerformTransfer();
  const bool aborted = request.m_Abort.load(std::memory_order_acquire);
  LabeledString error;
  {
    // The result code alone is not enough: an HTTP status such as 404 leaves curl's result at 0
    // and shows only as error text.
    Mutex::AutoLock lock(request.m_ErrorLock);
    error = request.m_Error;
  }
  if (result == 0 && !aborted && error.empty())
    request.FeedWebStream(true);
  else
  {
    // The stream would otherwise wait for a last piece that never comes.
    Mutex::AutoLock lock(request.m_DataLock);
    if (request.m_WebStream != nullptr)
      request.m_WebStream->FailDownload(error.empty() ? MakeLabeledString("WWW download failed", kMemFile) : error);
  }
  // Stored last, after the stream has had its final piece or its failure.
  request.m_Result.store(result, std::memory_order_release);
  return nullptr;
}

int32_t WWWDownload::PerformTransfer()
{
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
  {
    SetError("WWW: could not start the transfer");
    return int32_t(CURLE_FAILED_INIT);
  }
  // Curl writes into this array during the transfer and does not copy it, so it has to live until
  // the perform call has returned.
  char curlError[CURL_ERROR_SIZE] = {};
  curl_slist* headerList = nullptr;
  const std::string userAgent = std::string(kUserAgent) + kEngineVersion;

  curl_easy_setopt(curl, CURLOPT_URL, m_Url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
  // Peers are verified; tests and private deployments name their own trust file.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* trust = getenv("SSL_CERT_FILE"); trust != nullptr && trust[0] != 0)
    curl_easy_setopt(curl, CURLOPT_CAINFO, trust);
  // Curl must not use signals for its timeouts here, as they are unsafe in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (m_PostLength >= 0)
  {
    m_PostPosition = 0;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(m_PostLength));
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadCallback);
    // Replaces a Content-Length the caller may have given, so the header agrees with the bytes
    // ReadCallback will supply.
    m_Headers["Content-Length"] = std::to_string(m_PostLength);
  }
  // Curl keeps only a pointer to this list, which is why it is freed after the handle below.
  for (const auto& [name, value] : m_Headers)
    headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
  if (headerList != nullptr)
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  // The progress callback runs only with this at 0. It also lets an abort reach a transfer in
  // which no data is moving.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(kWWWMaxRedirects));
  // Narrower than the list for the first URL: a redirect may not lead to a local file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  if (const char* proxy = getenv("BRIMO_PROXYSERVER"); proxy != nullptr)
  {
    LogString(FormatString("Setting up proxyserver from BRIMO_PROXYSERVER environment variable. Setting to: %s", proxy)
                .c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
  }

  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headerList);

  if (result != CURLE_OK)
  {
    Mutex::AutoLock lock(m_ErrorLock);
    // A cancel keeps its own text; otherwise the first error stands.
    if (m_Error.empty())
      m_Error = curlError[0] != 0 ? curlError : curl_easy_strerror(result);
  }
  // Set after failures as well, so a progress display ends at 1 either way.
  m_Progress.store(1.0f, std::memory_order_release);
  m_UploadProgress.store(1.0f, std::memory_order_release);
  m_ETA.store(0.0, std::memory_order_release);
  return int32_t(result);
}

// Returns the new buffer size, or 0 when the sum would overflow. With capacity 1000, size 900, n
// 200 and no expected size, 1200 is not covered, so the buffer grows to 1000 * 1.5 + 200 = 1700.
size_t WWWDownload::ChooseCapacity(size_t capacity, size_t size, size_t n, uint64_t expected)
{
  if (n > std::numeric_limits<size_t>::max() - size)
    return 0;
  const size_t needed = size + n;
  size_t chosen = size_t(std::min<uint64_t>(expected, kWWWMaxPreallocation));
  if (chosen < capacity + n)
  {
    const double grown = double(capacity) * 1.5 + double(n);
    // Near the top of the range growth stops being generous and takes just what is needed, which
    // keeps the cast from double valid.
    chosen = grown >= double(std::numeric_limits<size_t>::max() / 2) ? needed : size_t(grown);
  }
  return std::max(chosen, needed);
}

bool WWWDownload::Append(const uint8_t* bytes, size_t n)
{
  Mutex::AutoLock lock(m_DataLock);
  const size_t size = m_Size.load(std::memory_order_relaxed);
  if (size + n > m_Capacity)
  {
    uint64_t expected = m_ExpectedSize.load(std::memory_order_acquire);
    // When the server told no length, the container's own header can supply the full size and
    // spare repeated growing.
    if (expected == 0 && m_WebStream != nullptr && m_WebStream->IsHeaderParsed())
      expected = m_WebStream->GetHeader().completeFileSize;
    const size_t capacity = ChooseCapacity(m_Capacity, size, n, expected);
    uint8_t* grown = capacity != 0 ? static_cast<uint8_t*>(std::realloc(m_Data, capacity)) : nullptr;
    if (grown == nullptr)
    {
      // The bytes received so far stay; the transfer fails.
      ErrorString(kWWWOutOfMemoryError);
      SetError(kWWWOutOfMemoryError);
      return false;
    }
    m_Data = grown;
    m_Capacity = capacity;
  }
  memcpy(m_Data + size, bytes, n);
  // The size is published after the copy, so a thread that reads the new size also sees the bytes
  // behind it.
  m_Size.store(size + n, std::memory_order_release);
  return true;
}

size_t WWWDownload::WriteCallback(char* bytes, size_t size, size_t count, void* self)
{
  WWWDownload& request = *static_cast<WWWDownload*>(self);
  if (request.m_Abort.load(std::memory_order_acquire))
    return CURL_WRITEFUNC_ERROR;
  const size_t n = size * count;
  // A return other than the byte count makes curl stop with a write error, so 0 ends the transfer
  // once memory has run out.
  if (!request.Append(reinterpret_cast<const uint8_t*>(bytes), n))
    return 0;
  request.FeedWebStream(false);
  return n;
}

size_t WWWDownload::HeaderCallback(char* bytes, size_t size, size_t count, void* self)
{
  WWWDownload& request = *static_cast<WWWDownload*>(self);
  if (request.m_Abort.load(std::memory_order_acquire))
    return size_t(-1);
  const size_t n = size * count;
  // Curl's line has no terminating zero, so its length has to come from n.
  std::string_view line(bytes, n);
  // One line end of our own: the text keeps the server's lines, each ended by CR LF.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);

  uint64_t length = 0;
  if (ParseWWWContentLength(line, &length))
  {
    Mutex::AutoLock lock(request.m_DataLock);
    request.m_ExpectedSize.store(length, std::memory_order_release);
    // Only a bounded claim sizes the buffer ahead; the rest grows as bytes come.
    const size_t ahead = size_t(std::min<uint64_t>(length, kWWWMaxPreallocation));
    if (ahead > request.m_Capacity)
    {
      // A failure is harmless here: the old buffer stays valid and Append tries again when bytes
      // arrive.
      if (uint8_t* grown = static_cast<uint8_t*>(std::realloc(request.m_Data, ahead)))
      {
        request.m_Data = grown;
        request.m_Capacity = ahead;
      }
    }
  }
  LabeledString status;
  bool failed = false;
  {
    Mutex::AutoLock lock(request.m_DataLock);
    if (!line.empty())
      request.m_ResponseHeaders.append(line).append("\r\n");
    failed = ParseWWWStatusError(request.m_ResponseHeaders, &status);
  }
  // The transfer goes on after a bad status, so the body of a 404 is still received;
  // DownloadThread acts on the error at the end.
  if (failed)
    request.SetError(status);
  return n;
}

size_t WWWDownload::ReadCallback(char* buffer, size_t size, size_t count, void* self)
{
  WWWDownload& request = *static_cast<WWWDownload*>(self);
  if (request.m_Abort.load(std::memory_order_acquire))
    return CURL_READFUNC_ABORT;
  // Hands out what is left, up to curl's buffer: 20000 bytes through a 16384-byte buffer go as
  // 16384, then 3616, then 0, which ends the body.
  const size_t n = std::min(size * count, size_t(request.m_PostLength - request.m_PostPosition));
  memcpy(buffer, request.m_PostData + request.m_PostPosition, n);
  request.m_PostPosition += int32_t(n);
  return n;
}

int WWWDownload::ProgressCallback(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                                  int64_t uploaded)
{
  WWWDownload& request = *static_cast<WWWDownload*>(self);
  // A non-zero return makes curl abort the transfer.
  if (request.m_Abort.load(std::memory_order_acquire))
    return 1;
  // The total stays 0 while the size is unknown, so progress and time left keep their last values.
  // Once a download size is known, the upload counts as finished.
  if (downloadTotal > 0)
  {
    request.m_ExpectedSize.store(uint64_t(downloadTotal), std::memory_order_release);
    request.m_Progress.store(float(double(downloaded) / double(downloadTotal)), std::memory_order_release);
    request.m_ETA.store(EstimateTimeLeft(uint64_t(downloaded), uint64_t(downloadTotal), request.m_StartTime,
                                         GetTimeSinceStartup()),
                        std::memory_order_release);
    request.m_UploadProgress.store(1.0f, std::memory_order_release);
  }
  else if (uploadTotal > 0)
  {
    request.m_UploadProgress.store(float(double(uploaded) / double(uploadTotal)), std::memory_order_release);
  }
  return 0;
}

void WWWDownload::FeedWebStream(bool last)
{
  // Only this thread grows the buffer, so it reads it without the data lock.
  // The lock is never held across the feed: the stream's throttle may wait
  // there, and every query of the main thread would wait with it.
  const size_t size = m_Size.load(std::memory_order_relaxed);
  // The test repeats as bytes come in until it gives a verdict; after that, plain data is never
  // examined again.
  if (!m_WebStreamTestDone)
  {
    const WebStreamHeaderResult result = TestForWebStream(m_Data, size);
    if (result == kWebStreamHeaderOK)
    {
      BrimoWebStream* stream = BrimoWebStream::Create(m_Cached ? std::string_view(m_Url) : std::string_view(),
                                                      m_Cached ? m_CacheVersion : 0);
      // This reference is the request's own, and ~WWW releases it.
      stream->Retain();
      Mutex::AutoLock lock(m_DataLock);
      // The priority is set before the pointer is published, and under the lock, so a change from
      // another thread cannot fall between the two.
      stream->SetThreadPriority(m_ThreadPriority);
      m_WebStream = stream;
    }
    m_WebStreamTestDone = result != kWebStreamHeaderNeedMoreData || last;
  }
  if (m_WebStream != nullptr)
  {
    // Passes on only what is new: if 100 bytes were undecided and the stream appears at 300, it
    // gets bytes 0 to 300, and at 500 the next 200. The last call may carry no bytes and still
    // tells the stream that the data has ended.
    m_WebStream->FeedDownloadedData(m_Data + m_WebStreamFedSize, size - m_WebStreamFedSize, last);
    m_WebStreamFedSize = size;
  }
}
