// UTF-8 to UTF-16 and back, the engine's range converters against glibc's
// iconv, on text mixing ASCII, two-, three- and four-byte sequences.
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <string>
#include <vector>
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Converts about 1 MiB of mixed text in both directions, with the engine's converters and with
// iconv. The UTF-8 sample is built by repeating five short pieces, and the UTF-16 sample is that
// same text converted by the engine, so both converters get identical input. Samples and output
// buffers are made before the timed loops, and throughput counts source bytes.
std::string SampleText()
{
  // The literal is split after \xAC because a hex escape takes every hex digit that follows, so
  // "12" would join it.
  const std::string pieces[] = {"Player name ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC" "12 ", "\xF0\x9F\x98\x80 ",
                                "\xE6\x97\xA5\xE6\x9C\xAC "};
  std::string text;
  // Whole pieces are appended, so no sequence is cut. A cycle is 36 bytes, and the text ends at
  // 29127 * 36 + 12 = 1048584 bytes.
  for (int i = 0; text.size() < (1 << 20); ++i)
    text += pieces[i % 5];
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state)
{
  const std::string text = SampleText();
  // One unit per source byte is enough room: even a four-byte sequence becomes only two units.
  std::vector<char16_t> out(text.size());
  for (auto _ : state)
  {
    // The converter takes the addresses of both pointers, so they are set afresh for each pass.
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
    char16_t* target = out.data();
    benchmark::DoNotOptimize(Utf8ToUtf16(&source, source + text.size(), &target, out.data() + out.size(), false));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_IconvUtf8ToUtf16(benchmark::State& state)
{
  const std::string text = SampleText();
  std::vector<char16_t> out(text.size());
  // Naming the byte order keeps iconv from writing a byte order mark.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state)
  {
    char* source = const_cast<char*>(text.data());
    // iconv counts these down and moves the pointers on, so all four must be reset or the next
    // pass would have no input.
    size_t sourceLeft = text.size();
    char* target = reinterpret_cast<char*>(out.data());
    size_t targetLeft = out.size() * sizeof(char16_t);
    benchmark::DoNotOptimize(iconv(cd, &source, &sourceLeft, &target, &targetLeft));
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_IconvUtf8ToUtf16);

std::u16string SampleWide()
{
  std::u16string wide;
  Utf8ToUtf16String(SampleText(), wide);
  return wide;
}

void BM_Utf16ToUtf8(benchmark::State& state)
{
  const std::u16string wide = SampleWide();
  // Four bytes per unit is ample: a lone unit needs at most three, and a surrogate pair needs four
  // for its two units.
  std::vector<uint8_t> out(wide.size() * 4);
  for (auto _ : state)
  {
    const char16_t* source = wide.data();
    uint8_t* target = out.data();
    benchmark::DoNotOptimize(Utf16ToUtf8(&source, source + wide.size(), &target, out.data() + out.size(), false));
  }
  // Two bytes per unit, so this rate is over UTF-16 input and is not directly comparable with the
  // UTF-8 direction.
  state.SetBytesProcessed(state.iterations() * int64_t(wide.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8);

void BM_IconvUtf16ToUtf8(benchmark::State& state)
{
  const std::u16string wide = SampleWide();
  std::vector<char> out(wide.size() * 4);
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state)
  {
    char* source = reinterpret_cast<char*>(const_cast<char16_t*>(wide.data()));
    size_t sourceLeft = wide.size() * 2;
    char* target = out.data();
    size_t targetLeft = out.size();
    benchmark::DoNotOptimize(iconv(cd, &source, &sourceLeft, &target, &targetLeft));
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * int64_t(wide.size() * 2));
}
BENCHMARK(BM_IconvUtf16ToUtf8);
}
