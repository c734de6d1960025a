// Reading a content container of a few MB through a web stream's memory
// kinds, beside the plain peers: liblzma decoding the same LZMA body into one
// buffer, and memcpy of the same stored data. The stream is fed in 16 KB
// pieces, as a download delivers them, first with its worker's passes run on
// the benchmark thread, then as the player runs it: the stream's own worker
// thread and the real waits, the benchmark thread feeding as the download
// thread does. Reported as MB/s of uncompressed data.
//
// Last, a whole file:// download of plain text beside one of binary data of
// the same size: deciding whether a download is a container must cost the
// same for both.

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
constexpr size_t kPiece = 16384;

// About 4 MB of data that compresses like game assets do: runs of numbers,
// repeated records and some noise.
std::vector<uint8_t> AssetLikeBytes(size_t size, uint32_t seed)
{
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
  {
    seed = seed * 1103515245u + 12345u;
    const uint32_t noise = seed >> 16;
    bytes[i] = (i / 4096) % 3 == 0 ? uint8_t(noise) : uint8_t((i % 64) * 3 + (noise & 3));
  }
  return bytes;
}

struct Container
{
  std::vector<uint8_t> bytes;
  WebStreamWriter::Layout layout;
};

const Container& MakeContainer(bool compressed)
{
  static Container containers[2];
  Container& c = containers[compressed ? 1 : 0];
  if (c.bytes.empty())
  {
    WebStreamWriter writer;
    writer.SetCompressed(compressed);
    writer.AddFile("level0", AssetLikeBytes(1500000, 1), 0);
    writer.AddFile("level1", AssetLikeBytes(2500000, 2), 1);
    c.bytes = writer.Write();
    c.layout = writer.GetLayout();
  }
  return c;
}

void NoWait(double)
{
}

void ReadThroughStream(benchmark::State& state, bool compressed)
{
  SetWebStreamWaitFunction(&NoWait);
  const Container& c = MakeContainer(compressed);
  for (auto _ : state)
  {
    BrimoWebStream* stream = BrimoWebStream::Create("", 0, false);
    stream->Retain();
    for (size_t at = 0; at < c.bytes.size(); at += kPiece)
    {
      const size_t piece = std::min(kPiece, c.bytes.size() - at);
      stream->FeedDownloadedData(c.bytes.data() + at, piece, at + piece == c.bytes.size());
      stream->RunWorkerPass();
    }
    stream->RunWorkerPass();
    stream->UpdateProgress();
    if (stream->HasError() || stream->GetLevelsComplete() != 2)
      state.SkipWithError("the stream failed");
    stream->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.layout.data.size()));
}

// The player's path: the stream's worker thread with the real waits between
// its passes, and the feeder held at the chunk limit as a download is.
void ReadThroughWorker(benchmark::State& state, bool compressed)
{
  SetWebStreamWaitFunction(nullptr);
  const Container& c = MakeContainer(compressed);
  for (auto _ : state)
  {
    BrimoWebStream* stream = BrimoWebStream::Create("", 0);
    stream->Retain();
    for (size_t at = 0; at < c.bytes.size(); at += kPiece)
    {
      const size_t piece = std::min(kPiece, c.bytes.size() - at);
      stream->FeedDownloadedData(c.bytes.data() + at, piece, at + piece == c.bytes.size());
    }
    stream->WaitUntilDone();
    if (stream->HasError() || stream->GetLevelsComplete() != 2)
      state.SkipWithError("the stream failed");
    stream->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.layout.data.size()));
}

void BM_WebStreamLzma(benchmark::State& state)
{
  ReadThroughStream(state, true);
}
BENCHMARK(BM_WebStreamLzma)->Unit(benchmark::kMillisecond);

void BM_WebStreamLzmaWorker(benchmark::State& state)
{
  ReadThroughWorker(state, true);
}
BENCHMARK(BM_WebStreamLzmaWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same LZMA body decoded by liblzma in one call into one buffer.
void BM_LiblzmaOneBuffer(benchmark::State& state)
{
  const Container& c = MakeContainer(true);
  const uint8_t* body = c.bytes.data() + c.layout.headerSize;
  const size_t bodySize = c.bytes.size() - c.layout.headerSize;
  std::vector<uint8_t> out(c.layout.data.size());
  for (auto _ : state)
  {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, body, 5) != LZMA_OK)
    {
      state.SkipWithError("liblzma refused the properties");
      break;
    }
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, out.size());
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started = lzma_raw_decoder(&stream, filters);
    free(options);
    if (started != LZMA_OK)
    {
      state.SkipWithError("liblzma could not start");
      break;
    }
    stream.next_in = body + 13;
    stream.avail_in = bodySize - 13;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    if (lzma_code(&stream, LZMA_RUN) != LZMA_STREAM_END || stream.avail_out != 0)
      state.SkipWithError("liblzma failed");
    lzma_end(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_LiblzmaOneBuffer)->Unit(benchmark::kMillisecond);

void BM_WebStreamStored(benchmark::State& state)
{
  ReadThroughStream(state, false);
}
BENCHMARK(BM_WebStreamStored)->Unit(benchmark::kMillisecond);

void BM_WebStreamStoredWorker(benchmark::State& state)
{
  ReadThroughWorker(state, false);
}
BENCHMARK(BM_WebStreamStoredWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the stored data copied into one buffer.
void BM_MemcpyStored(benchmark::State& state)
{
  const Container& c = MakeContainer(false);
  std::vector<uint8_t> out(c.layout.data.size());
  for (auto _ : state)
  {
    memcpy(out.data(), c.bytes.data() + c.layout.headerSize, out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_MemcpyStored)->Unit(benchmark::kMillisecond);

// A whole file:// download of 32 MB: text (no NUL, so no signature text ever
// ends) or binary data that is no container either.
// A scratch folder of the run, removed at exit.
struct ScratchFolder
{
  ScratchFolder()
  {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/brimo-www-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
      path = pattern;
  }
  ~ScratchFolder()
  {
    if (!path.empty())
      DeleteDirectoryRecursive(path);
  }
  std::string path;
};

void DownloadFile(benchmark::State& state, bool text)
{
  static ScratchFolder folder;
  const size_t size = size_t(32) << 20;
  const std::string path = folder.path + (text ? "/text.txt" : "/binary.bin");
  if (!IsFileCreated(path))
  {
    std::vector<uint8_t> bytes = AssetLikeBytes(size, 3);
    for (uint8_t& b : bytes)
      b = text ? uint8_t('a' + b % 26) : b;
    WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path);
  }
  for (auto _ : state)
  {
    WWW* request = WWW::Create("file://" + path, nullptr, -1, WWWHeaders(), false, 0);
    if (request->GetSize() != size || request->GetBrimoWebStream() != nullptr)
      state.SkipWithError("the download failed");
    request->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_WWWDownloadText(benchmark::State& state)
{
  DownloadFile(state, true);
}
BENCHMARK(BM_WWWDownloadText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WWWDownloadBinary(benchmark::State& state)
{
  DownloadFile(state, false);
}
BENCHMARK(BM_WWWDownloadBinary)->Unit(benchmark::kMillisecond)->UseRealTime();
}
