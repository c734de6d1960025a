/*
 * Runs WWW requests against an HTTP server on the loopback interface, and checks the buffer-growth
 * and header-parsing helpers on tables of values. The fixture starts one server for the whole
 * suite and loads it with a plain file and with containers made by WebStreamWriter; a test then
 * requests a URL, waits, and compares bytes, error text and result code. Plain downloads are
 * waited for by blocking, either openly or by reading their data, while containers are first
 * polled with the per-frame stream update running. Some tests hold a request pending, with a gate
 * on the stream's worker, a FIFO or a replaced clock, to query it before it finishes.
 */
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/LoopbackHttpServer.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
// The bytes the server's generated routes send, and the served files' bytes.
std::vector<uint8_t> Pattern(size_t count)
{
  std::vector<uint8_t> bytes(count);
  // Byte i is (i * 7 + 3) % 251, so the bytes run 3, 10, 17 and on, and i = 36 gives 255 % 251 =
  // 4. The pattern repeats only every 251 bytes, so a piece lost or shifted by a power of two
  // shows as a mismatch. A shorter pattern is the start of a longer one.
  for (size_t i = 0; i < count; ++i)
    bytes[i] = uint8_t((i * 7 + 3) % 251);
  return bytes;
}

// Copies the body out. GetData has to come before GetSize: callers pass requests still in flight,
// the read blocks until the download ends, and only then is the size final.
std::vector<uint8_t> DataOf(WWW& request)
{
  const uint8_t* data = request.GetData();
  return std::vector<uint8_t>(data, data + request.GetSize());
}

// Sets an environment variable for a scope, restoring the earlier state.
class ScopedEnvironment
{
public:
  // A null value removes the variable for the scope, which is not the same as setting it to an
  // empty string.
  ScopedEnvironment(const char* name, const char* value) : m_Name(name)
  {
    // The old value is copied because getenv's pointer may stop being valid once setenv or
    // unsetenv changes the variable.
    if (const char* old = getenv(name))
      m_Old = std::make_unique<std::string>(old);
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment()
  {
    if (m_Old)
      setenv(m_Name, m_Old->c_str(), 1);
    else
      unsetenv(m_Name);
  }

private:
  // Only the pointer is kept, so the name must outlive the scope; the string literals passed here
  // do.
  const char* m_Name;
  // Null means the variable did not exist before, and the destructor then unsets it instead of
  // leaving an empty value behind.
  std::unique_ptr<std::string> m_Old;
};

// Gives back one reference instead of deleting, since a queued delayed call can hold another
// reference to the same request.
struct ReleaseRequest
{
  void operator()(WWW* request) const { request->Release(); }
};
typedef std::unique_ptr<WWW, ReleaseRequest> RequestPtr;

// A plain GET: null post data with length -1 means no body. It carries no headers and is not
// cached.
RequestPtr Get(const std::string& url)
{
  return RequestPtr(WWW::Create(url, nullptr, -1, WWWHeaders(), false, 0));
}

// Casts to a reference, so a request of another type throws std::bad_cast and fails the test at
// once instead of giving a null pointer.
WWWDownload& AsDownload(const RequestPtr& request)
{
  return dynamic_cast<WWWDownload&>(*request);
}

// Polls (with the per-frame web-stream update) until the request is done.
bool WaitUntilDone(WWW& request)
{
  // The 30 second limit turns a request that hangs into a failed test. A steady clock keeps
  // changes of the system time from stretching or cutting it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!request.IsDone())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    UpdateAllWebStreams();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits for the first bytes without running the stream update, so it suits plain downloads only.
// It also stops when the request ends or 30 seconds pass; the last check then returns false if
// nothing arrived.
bool WaitForPartialData(WWW& request)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (request.GetPartialSize() == 0 && !request.IsDone() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return request.GetPartialSize() > 0;
}

// Each test on a download cache of its own: requests made with caching write into it.
class WWWLoopback : public CacheRootTest
{
protected:
  static void SetUpTestSuite()
  {
    server = new LoopbackHttpServer(BRIMO_LOOPBACK_HTTP_SERVER);
    server->AddFile("small.bin", Pattern(3000));
    // Three files under the numbers 0, 1 and 2; a full download of this container is later
    // expected to report three complete levels.
    WebStreamWriter writer;
    writer.SetPreset(1);
    writer.AddFile("level0", Pattern(500), 0);
    writer.AddFile("level1", Pattern(300000), 1);
    writer.AddFile("shared.assets", Pattern(20000), 2);
    // Kept as well as served, so tests can compare a download with it or work out where to cut it.
    container = new std::vector<uint8_t>(writer.Write());
    server->AddFile("bundle.bundle", *container);
    // A whole transfer of a container whose body ends early.
    const size_t shortSize = writer.GetLayout().headerSize + 100;
    // The header is whole and 100 bytes follow it, so a stream can start and then run out of data
    // although the HTTP transfer itself succeeds.
    server->AddFile("short.bundle", std::vector<uint8_t>(container->begin(), container->begin() + shortSize));
    // A stored container of many chunks: enough to fill a stream whose worker stands still.
    WebStreamWriter large;
    // Stored uncompressed, the container keeps the full 3,000,000 bytes; the repeating pattern
    // would otherwise shrink far too much to fill a stream.
    large.SetCompressed(false);
    large.AddFile("level0", Pattern(3000000), 0);
    largeContainer = new std::vector<uint8_t>(large.Write());
    server->AddFile("large.bundle", *largeContainer);
  }
  static void TearDownTestSuite()
  {
    delete server;
    delete container;
    delete largeContainer;
    server = nullptr;
    container = nullptr;
    largeContainer = nullptr;
  }
  void SetUp() override
  {
    CacheRootTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use a
    // server that is not running.
    ASSERT_TRUE(server->Started()) << "the loopback server did not start";
  }

  // One server serves all tests of the suite and its hit counts add up across them, so tests
  // compare a count with one taken beforehand.
  static LoopbackHttpServer* server;
  static std::vector<uint8_t>* container;
  static std::vector<uint8_t>* largeContainer;
};
LoopbackHttpServer* WWWLoopback::server = nullptr;
std::vector<uint8_t>* WWWLoopback::container = nullptr;
std::vector<uint8_t>* WWWLoopback::largeContainer = nullptr;
}

TEST_F(WWWLoopback, GetGivesTheBytesAndTheResponseHeaderText)
{
  RequestPtr request = Get(server->Url("/files/small.bin"));
  // No separate wait is needed: reading the data blocks until the transfer ends, and the checks
  // below then see a finished request.
  EXPECT_EQ(Pattern(3000), DataOf(*request));
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ("", request->GetError());
  EXPECT_EQ(0, AsDownload(request).GetResult());
  EXPECT_EQ(1.0f, request->GetProgress());
  EXPECT_EQ(0.0, request->GetETA());
  EXPECT_EQ(nullptr, request->GetBrimoWebStream());
  EXPECT_TRUE(request->HasDownloadedOrMayBlock());
  const LabeledString headers = request->GetResponseHeaders();
  EXPECT_EQ(0u, headers.find("HTTP/1.1 200 OK\r\n")) << headers;
  // The leading line end makes the match a whole header line, not the tail of some longer header's
  // name.
  EXPECT_NE(LabeledString::npos, headers.find("\r\nContent-Length: 3000\r\n")) << headers;
  // One line end per line: a blank line would end the header block for a reader.
  EXPECT_EQ(LabeledString::npos, headers.find("\r\n\r\n")) << headers;
}

TEST_F(WWWLoopback, PostSendsItsBytesAndHeaders)
{
  const std::vector<uint8_t> body = Pattern(5000);
  WWWHeaders headers{{"X-Brimo-Test", "yes"}};
  RequestPtr request(WWW::Create(server->Url("/echo"), body.data(), int32_t(body.size()), headers, false, 0));
  EXPECT_EQ(body, DataOf(*request));
  EXPECT_EQ("", request->GetError());
  EXPECT_EQ(1.0f, request->GetUploadProgress());
  // The echo route sends request headers back under an "X-Echo-" prefix, so finding it here proves
  // that the custom header reached the server.
  EXPECT_NE(LabeledString::npos, request->GetResponseHeaders().find("X-Echo-X-Brimo-Test: yes\r\n"));
}

// Statuses, redirects, framing and broken bodies: the error text and result
// each ends with, and the bytes kept.
TEST_F(WWWLoopback, EndsEachResponseWithItsErrorAndBytes)
{
  struct Case
  {
    const char* path;
    const char* error;   // exact; null: any non-empty text
    int32_t result;
    int64_t size;        // -1: not checked
  };
  // The status texts keep the '\r' of their header line, because the text runs up to the '\n'. An
  // HTTP error status is not a failed transfer, so its result stays 0; a body that breaks off
  // gives a curl code, and the bytes received up to then are kept.
  const Case cases[] = {
    {"/status/404", "404 Not Found\r", 0, -1},
    {"/status/503", "503 Service Unavailable\r", 0, -1},
    // Only the first response's status decides.
    {"/redirect?to=/status/404", "", 0, -1},
    {"/redirect?code=301&to=/files/small.bin", "", 0, 3000},
    {"/chunked?parts=1000,2000,3", "", 0, 3003},
    // Redirects never leave http and https.
    {"/redirect?to=file:///etc/hostname", nullptr, CURLE_UNSUPPORTED_PROTOCOL, 0},
    {"/drop?length=5000&send=1200", nullptr, CURLE_PARTIAL_FILE, 1200},
    // A claim far beyond memory sizes nothing ahead of the bytes.
    {"/drop?length=1000000000000&send=100", nullptr, CURLE_PARTIAL_FILE, 100},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    RequestPtr request = Get(server->Url(c.path));
    request->BlockUntilDone();
    EXPECT_TRUE(request->IsDone());
    if (c.error != nullptr)
      EXPECT_EQ(c.error, request->GetError());
    else
      EXPECT_NE("", request->GetError());
    EXPECT_EQ(c.result, AsDownload(request).GetResult());
    if (c.size >= 0)
    {
      EXPECT_EQ(size_t(c.size), request->GetSize());
      // Only responses that ended without an error are compared with the pattern. For the chunked
      // one the parts of 1,000, 2,000 and 3 bytes have to join into one unbroken 3,003-byte
      // pattern.
      if (c.error != nullptr && c.error[0] == 0)
      {
        EXPECT_EQ(Pattern(size_t(c.size)), DataOf(*request));
      }
    }
    // Checked for every case, but it matters most for the claim of 1,000,000,000,000 bytes, of
    // which only 100 arrive.
    EXPECT_LE(AsDownload(request).GetCapacity(), kWWWMaxPreallocation);
  }
}

TEST_F(WWWLoopback, ARedirectLoopStopsAtTheCap)
{
  const size_t before = server->CountHits("/loop/");
  RequestPtr request = Get(server->Url("/loop/0"));
  request->BlockUntilDone();
  EXPECT_EQ(CURLE_TOO_MANY_REDIRECTS, AsDownload(request).GetResult());
  EXPECT_NE("", request->GetError());
  // A cap of N allows the first request and N followed redirects, which makes N + 1 hits. The
  // earlier count is subtracted because the server outlives this test.
  EXPECT_EQ(size_t(kWWWMaxRedirects + 1), server->CountHits("/loop/") - before);
}

// Content-Length 1,000 sizes the buffer; 1,500 bytes arrive, the last 500
// later: the buffer grows to 1,000 * 1.5 + 500.
TEST_F(WWWLoopback, BytesBeyondTheClaimedLengthGrowTheBuffer)
{
  RequestPtr request = Get(server->Url("/claim?length=1000&parts=1000,500"));
  EXPECT_EQ(Pattern(1500), DataOf(*request));
  EXPECT_EQ("", request->GetError());
  EXPECT_EQ(2000u, AsDownload(request).GetCapacity());
}

TEST(WWWCapacity, GrowsToTheExpectedSizeOrByHalfAndThePiece)
{
  // The columns are the room already held, the bytes in it, the size of the arriving piece and the
  // claimed total, with 0 for no claim. A choice of 0 means refusal: 10 + (SIZE_MAX - 5) does not
  // fit in a size_t.
  struct Case
  {
    size_t capacity, size, n;
    uint64_t expected;
    size_t chosen;
  };
  // When the claim does not cover the piece, the room grows by half and by the piece: 100 + 50 +
  // 50 = 200, and 1000 + 500 + 500 = 2000. When it does, as with 4,000 for the first 100 bytes,
  // the claim is taken as it is.
  const Case cases[] = {
    {1000, 1000, 500, 1000, 2000},
    {0, 0, 100, 4000, 4000},
    {0, 0, 100, 0, 100},
    {100, 100, 50, 0, 200},
    // A claim beyond the cap sizes no more than the cap.
    {0, 0, 100, uint64_t(1) << 40, kWWWMaxPreallocation},
    // A piece that cannot fit anywhere.
    {10, 10, SIZE_MAX - 5, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.chosen, WWWDownload::ChooseCapacity(c.capacity, c.size, c.n, c.expected))
      << c.capacity << " " << c.size << " " << c.n << " " << c.expected;
}

TEST(WWWHeaders, LengthsAndStatusesAreReadFromTheServersText)
{
  struct LengthCase
  {
    const char* line;
    bool read;
    uint64_t length;
  };
  // The header name matches in any case and the blank after the colon may be missing.
  // 18446744073709551615 is UINT64_MAX, the largest length that fits; one more has to be refused,
  // not wrapped round to 0.
  const LengthCase lengths[] = {
    {"Content-Length: 1000", true, 1000},
    {"content-length:12", true, 12},
    {"Content-Length: 18446744073709551615", true, UINT64_MAX},
    {"Content-Length: 18446744073709551616", false, 0},
    {"Content-Length: -5", false, 0},
    {"Content-Length:", false, 0},
    {"Content-Type: 5", false, 0},
  };
  for (const LengthCase& c : lengths)
  {
    // Starts at 0 because a refused line is expected to leave 0 here.
    uint64_t length = 0;
    EXPECT_EQ(c.read, ParseWWWContentLength(c.line, &length)) << c.line;
    EXPECT_EQ(c.length, length) << c.line;
  }
  struct StatusCase
  {
    const char* headers;
    const char* error;  // null: none
  };
  // 404 and 500 count as errors and 399 does not. Only the first line is read: a 404 that follows
  // a 302 is ignored, and a first line without a status does not borrow the number from the line
  // after it.
  const StatusCase statuses[] = {
    {"HTTP/1.1 404 Not Found\r\nServer: x\r\n", "404 Not Found\r"},
    {"HTTP/1.0 500 Oops", "500 Oops"},
    {"HTTP/1.1 302 Found\r\nLocation: /x\r\nHTTP/1.1 404 Not Found\r\n", nullptr},
    {"HTTP/1.1 399 Fine\r\n", nullptr},
    {"HTTP/1.1 200 OK\r\n", nullptr},
    {"ICY 404 Not Found\r\n", nullptr},
    {"HTTP/1.1\r\n404 x\r\n", nullptr},
    {"", nullptr},
  };
  for (const StatusCase& c : statuses)
  {
    LabeledString status;
    EXPECT_EQ(c.error != nullptr, ParseWWWStatusError(c.headers, &status)) << c.headers;
    EXPECT_EQ(c.error != nullptr ? c.error : "", status) << c.headers;
  }
}

TEST_F(WWWLoopback, CancelStopsATransferAndKeepsItsText)
{
  RequestPtr request = Get(server->Url("/drip?bytes=2000&ms=10"));
  // Some bytes must have arrived first, so that the cancel hits a transfer in progress and not one
  // that has yet to start.
  ASSERT_TRUE(WaitForPartialData(*request));
  EXPECT_FALSE(request->IsDone());
  request->Cancel();
  // Waits for the request to end before its state, text and size are read. Fewer than 2,000 bytes
  // then show that the body was really cut short.
  request->BlockUntilDone();
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(kWWWCancelledError, request->GetError());
  EXPECT_LT(request->GetSize(), 2000u);

  // On a finished request only the text changes.
  RequestPtr finished = Get(server->Url("/files/small.bin"));
  finished->BlockUntilDone();
  finished->Cancel();
  EXPECT_EQ(kWWWCancelledError, finished->GetError());
  EXPECT_EQ(Pattern(3000), DataOf(*finished));
}

TEST_F(WWWLoopback, HttpsTrustsOnlyWhatTheTrustStoreHolds)
{
  ASSERT_NE(0, server->HttpsPort());
  {
    // Without the variable, the server's certificate is not among the trusted ones and the
    // download must fail. The inner scope puts the old state back before the second half sets its
    // own value.
    ScopedEnvironment trust("SSL_CERT_FILE", nullptr);
    RequestPtr request = Get(server->SecureUrl("/files/small.bin"));
    request->BlockUntilDone();
    EXPECT_NE(0, AsDownload(request).GetResult());
    EXPECT_NE("", request->GetError());
  }
  // setenv copies the value, so the pointer from c_str() has to live only until the constructor
  // returns.
  ScopedEnvironment trust("SSL_CERT_FILE", server->CertificatePath().c_str());
  RequestPtr request = Get(server->SecureUrl("/files/small.bin"));
  EXPECT_EQ(Pattern(3000), DataOf(*request));
  EXPECT_EQ("", request->GetError());
}

TEST_F(WWWLoopback, TheProxyVariableRoutesEveryDownload)
{
  LogCapture log;
  const std::string proxy = server->Url("");
  const size_t before = server->CountHits("GET /files/small.bin");
  {
    ScopedEnvironment variable("BRIMO_PROXYSERVER", proxy.c_str());
    // Names under .invalid do not resolve, so the file can arrive only if the request really goes
    // through the proxy.
    RequestPtr request = Get("http://brimo-proxy-test.invalid/files/small.bin");
    EXPECT_EQ(Pattern(3000), DataOf(*request));
    EXPECT_EQ("", request->GetError());
  }
  EXPECT_EQ(before + 1, server->CountHits("GET /files/small.bin"));
  EXPECT_EQ(1u, CountMessagesContaining(
                  log.Take(), "Setting up proxyserver from BRIMO_PROXYSERVER environment variable. Setting to: " + proxy));
}

TEST(WWWCreation, RefusedRequestsAreDoneWithAnErrorAndNoThread)
{
  const uint8_t post[3] = {1, 2, 3};
  struct Case
  {
    const uint8_t* post;
    int32_t length;
    WWWHeaders headers;
    const char* error;
  };
  // Null data with length -1 is a GET, while null data with a positive length contradicts itself.
  // Line breaks are refused in names as well as values, since one of them would start a header
  // line of its own, such as "X-Injected: 1".
  const Case cases[] = {
    {nullptr, 5, {}, "Internal error when creating request. Post data is NULL but length is larger than 0"},
    {nullptr, -1, {{"X-A", "b"}}, "Error when creating request. GET request with custom headers is not supported."},
    {post, 0, {}, "Error when creating request. POST request with a zero-sized post buffer is not supported."},
    {post, 3, {{"X-A", "b\r\nX-Injected: 1"}}, "Error when creating request. A header name or value holds a line break."},
    {post, 3, {{"X-A\n", "b"}}, "Error when creating request. A header name or value holds a line break."},
  };
  for (const Case& c : cases)
  {
    RequestPtr request(WWW::Create("http://127.0.0.1:9/never", c.post, c.length, c.headers, false, 0));
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(c.error, request->GetError());
    // -1 is no curl code, so it tells a request that never started from one whose transfer failed.
    // Progress is still 1, because the request is already done.
    EXPECT_EQ(-1, AsDownload(request).GetResult());
    EXPECT_EQ(1.0f, request->GetProgress());
    EXPECT_EQ(0u, request->GetSize());
  }
}

TEST_F(WWWLoopback, AContainerStreamsIntoAWebStreamAndCompletesItsLevels)
{
  const std::string url = server->Url("/files/bundle.bundle");
  // The cached run comes second, on the same URL, and has to give the same bytes and levels as the
  // uncached one.
  for (const bool cached : {false, true})
  {
    SCOPED_TRACE(cached);
    RequestPtr request(WWW::Create(url, nullptr, -1, WWWHeaders(), cached, 5));
    ASSERT_TRUE(WaitUntilDone(*request));
    BrimoWebStream* stream = request->GetBrimoWebStream();
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ("", request->GetError());
    EXPECT_FALSE(stream->HasError()) << stream->GetError();
    EXPECT_TRUE(stream->AreRequiredLevelsComplete());
    // Being done is taken to promise only the required levels, so the count of all three levels
    // and the full bytes are checked after blocking for the rest.
    request->BlockUntilDone();
    EXPECT_EQ(3, stream->GetLevelsComplete());
    EXPECT_EQ(*container, DataOf(*request));
    // Only a request to be cached gives its stream a cache key.
    EXPECT_EQ(cached ? url : "", std::string(std::string_view(stream->GetCacheKey())));
    // Both runs pass version 5, but a stream that is not to be cached reports 0.
    EXPECT_EQ(cached ? 5 : 0, stream->GetCacheVersion());
  }
}

TEST_F(WWWLoopback, AContainerDroppedMidBodyEndsDoneWithAnError)
{
  // Half of the container is enough for a stream to exist but not for its required levels to
  // complete.
  const std::string cut = "/files/bundle.bundle?cut=" + std::to_string(container->size() / 2);
  RequestPtr request = Get(server->Url(cut));
  ASSERT_TRUE(WaitUntilDone(*request));
  BrimoWebStream* stream = request->GetBrimoWebStream();
  ASSERT_NE(nullptr, stream);
  EXPECT_NE("", request->GetError());
  EXPECT_FALSE(stream->AreRequiredLevelsComplete());
  request->BlockUntilDone();
  EXPECT_TRUE(stream->HasError());
}

// While the download thread waits in its stream's throttle, the main
// thread's queries answer at once: no lock is held across the wait.
TEST_F(WWWLoopback, QueriesAnswerWhileTheStreamThrottlesTheDownload)
{
  // The server holds the body back after less than a chunk, so the worker
  // finds no full chunk, waits and stands still before the rest comes; else
  // it can keep pace with the download and the stream never fills.
  static int32_t run = 0;
  // The name is new for each run in this process, so an ".open" file left by an earlier run cannot
  // release the body too soon.
  const std::string name = "throttled-" + std::to_string(run++) + ".bundle";
  server->AddFile(name, *largeContainer);
  // The gate has to exist before the request, or the stream's worker could run before it is being
  // watched.
  WebStreamGate gate(true);
  RequestPtr request = Get(server->Url("/gate?name=" + name + "&first=" + std::to_string(kWebStreamChunkSize / 2)));
  ASSERT_TRUE(gate.WaitForWorkerWait()) << "the stream's worker never ran";
  // Adding this file releases the rest of the body. It must come after the worker is known to
  // wait, or the worker could drain the stream as fast as it fills.
  server->AddFile(name + ".open", {});
  ASSERT_TRUE(gate.WaitForFeederWait()) << "the download never filled its stream";
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ("", request->GetError());
  EXPECT_NE("", request->GetResponseHeaders());
  EXPECT_NE(nullptr, request->GetBrimoWebStream());
  // Checked after the four queries and before the gate opens. An expired guard would mean that a
  // query got its answer only because the gate gave up waiting.
  EXPECT_FALSE(gate.GuardExpired()) << "a query waited for the throttled download";
  // From here the worker runs again, the stream drains and the held download can finish; opening
  // earlier would let the queries run without any throttling.
  gate.Open();
  ASSERT_TRUE(WaitUntilDone(*request));
  EXPECT_EQ("", request->GetError());
  EXPECT_TRUE(request->GetBrimoWebStream()->AreRequiredLevelsComplete());
}

// The stream's error reaches the request with the URL behind it.
TEST_F(WWWLoopback, AStreamErrorIsTheRequestsErrorWithItsUrl)
{
  const std::string url = server->Url("/files/short.bundle");
  RequestPtr request = Get(url);
  ASSERT_TRUE(WaitUntilDone(*request));
  ASSERT_NE(nullptr, request->GetBrimoWebStream());
  // The HTTP transfer was complete, so the result is 0 and the error text can come only from the
  // stream.
  EXPECT_EQ(0, AsDownload(request).GetResult());
  const std::string error(std::string_view(request->GetError()));
  EXPECT_EQ(std::string(std::string_view(request->GetBrimoWebStream()->GetError())) + " URL: " + url, error);
  // The request is done, yet the answer is false: an error rules out reading just as a pending
  // download does.
  EXPECT_FALSE(request->HasDownloadedOrMayBlock());
}

// A file:// request that is still pending may be read (the read blocks); an
// HTTP one may not.
TEST_F(WWWLoopback, OnlyAPendingFileRequestMayBlock)
{
  TemporaryFolder folder;
  const std::string fifo = std::string(folder.Child("pending.bin"));
  // Opening a FIFO for reading waits until a writer opens it, which keeps the file request pending
  // for as long as the test needs.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  RequestPtr file = Get("file://" + fifo);
  EXPECT_FALSE(file->IsDone());
  {
    LogCapture log;
    EXPECT_TRUE(file->HasDownloadedOrMayBlock());
    EXPECT_TRUE(log.Take().empty());
  }
  // Writing needs a thread of its own, because opening the FIFO waits for the other end and DataOf
  // blocks this thread. Closing the descriptor marks the end of the file; without it the read
  // would wait for more.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    const std::vector<uint8_t> bytes = Pattern(700);
    EXPECT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
  });
  EXPECT_EQ(Pattern(700), DataOf(*file));
  writer.join();

  RequestPtr http = Get(server->Url("/drip?bytes=200&ms=10"));
  LogCapture log;
  EXPECT_FALSE(http->HasDownloadedOrMayBlock());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "which has not completed the download yet.\nYou need to yield"));
  http->Cancel();
  http->BlockUntilDone();
  // The same query as before gives a different message now: the request is no longer pending but
  // has ended with an error.
  EXPECT_FALSE(http->HasDownloadedOrMayBlock());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "had the following error when downloading.\nWWW request was cancelled"));
}

namespace
{
// The clock the delayed calls see. The functions below are handed over as plain pointers and
// cannot carry state, so time and frame are globals, which the test sets before it installs them.
double gNow = 0.0;
int32_t gFrame = 0;
double ReadNow() { return gNow; }
int32_t ReadFrame() { return gFrame; }

struct WakeCounts
{
  int32_t calls = 0;
  int32_t cleanups = 0;
  // -1 means not called yet; the test's frames start at 1.
  int32_t frameOfCall = -1;
};
// userData must be the WakeCounts passed to CallWhenDone, which therefore has to outlive the
// queued call.
void Wake(Object*, void* userData)
{
  WakeCounts* counts = static_cast<WakeCounts*>(userData);
  ++counts->calls;
  counts->frameOfCall = gFrame;
}
void WakeCleanup(void* userData)
{
  ++static_cast<WakeCounts*>(userData)->cleanups;
}
}

// The coroutine wake-up: once, in the first frame that finds the request
// done, never in the frame it was queued in; the request is held meanwhile.
TEST_F(WWWLoopback, CallWhenDoneCallsBackOnceInTheFrameAfterCompletion)
{
  gNow = 1.0;
  gFrame = 1;
  SetDelayedCallClock(DelayedCallClock{&ReadNow, &ReadFrame});
  DelayedCallManager* manager = new DelayedCallManager(kMemBaseObject, kCreateObjectDefault);
  // The manager goes into its slot before CallWhenDone runs, so that the call is queued in the one
  // this test updates by hand.
  SetManagerInSlot(kDelayedCallManagerSlot, manager);
  WebStreamTestClasses classes;
  Object* target = CreateTestObject<WebStreamTestNode>();
  ASSERT_NE(nullptr, target);

  // The slow 20-byte body has to outlast the first two updates below, which follow at once.
  WWW* request = WWW::Create(server->Url("/drip?bytes=20&ms=10"), nullptr, -1, WWWHeaders(), false, 0);
  WakeCounts counts;
  WWW::CallWhenDone(request, &Wake, target, &counts, &WakeCleanup);
  request->Release();  // the delayed call holds the last reference

  // Still frame 1, the frame the call was queued in, so nothing may be called.
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ(0, counts.calls);
  gFrame = 2;
  gNow = 2.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ(0, counts.calls);  // still downloading
  // The raw pointer is valid here only because the queued call holds a reference. The manager is
  // not updated in this loop, so the call cannot run and drop it.
  while (!request->IsDone())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(0, counts.calls);
  // The update in frame 3 is the first to find the request done and makes the call; frames 4 and 5
  // show that it is not repeated. The request may be freed by then, so it is not touched again.
  for (gFrame = 3; gFrame <= 5; ++gFrame)
  {
    gNow += 1.0;
    manager->Update(kRunDynamicFrameRate);
  }
  EXPECT_EQ(1, counts.calls);
  EXPECT_EQ(3, counts.frameOfCall);
  EXPECT_EQ(1, counts.cleanups);
  EXPECT_EQ(0u, manager->GetQueuedCallCount());

  // The slot is emptied before the manager is deleted, so that it never names a freed object. The
  // queue is empty by now, so nothing still points to counts on the stack either.
  SetManagerInSlot(kDelayedCallManagerSlot, nullptr);
  delete manager;
  DeleteObject(target);
  SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
}
