// Procedural texture packages from arbitrary bytes: each half of the input is
// wrapped in a header with a matching checksum (so the payload reader sees
// the bytes, not only the checksum check) and read by substanceHandleInit;
// then both are pushed into one linker, shuffled, linked and read back, and
// the linked outputs that read a "$outputsize" are generated at 4 × 4.
// Every package sits in a buffer of exactly its size, so a read past it is a
// sanitizer report.

#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Platform/ProceduralKit/ProceduralPackage.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

std::vector<uint8_t> Wrap(const uint8_t* payload, size_t size, bool damageChecksum)
{
  std::vector<uint8_t> bytes = {'B', 'P', 'T', 'X', 1, 0, 0, 0};
  const uint32_t count = static_cast<uint32_t>(size);
  uint32_t crc = static_cast<uint32_t>(crc32(0, payload, static_cast<uInt>(size)));
  if (damageChecksum)
    crc ^= 1;
  bytes.resize(16);
  std::memcpy(&bytes[8], &count, 4);
  std::memcpy(&bytes[12], &crc, 4);
  bytes.insert(bytes.end(), payload, payload + size);
  return bytes;
}

SubstanceContext* GetContext()
{
  static SubstanceContext* context = [] {
    SubstanceContext* c = nullptr;
    if (substanceContextAcquire(&c) != 0)
      abort();
    return c;
  }();
  return context;
}

void GenerateSmallOutputs(SubstanceLinkerHandle* linker)
{
  const void* data = nullptr;
  size_t size = 0;
  if (substanceLinkerHandleLink(linker, &data, &size) != 0)
    return;
  ProceduralKit::Package linked;
  if (!ProceduralKit::ReadPackage(data, size, linked, nullptr))
    abort(); // the linker wrote a package its own reader refuses
  // Generation time grows with the size: every "$outputsize" becomes 4 × 4,
  // and only outputs that read one are generated.
  const int32_t small[4] = {2, 2, 0, 0};
  std::vector<uint32_t> generate;
  for (const ProceduralKit::PackageInput& input : linked.inputs)
    if (input.name == "$outputsize" && substanceLinkerConstifyInput(linker, input.identifier, small) != 0)
      abort();
  for (const ProceduralKit::PackageOutput& output : linked.outputs)
    for (uint32_t read : output.reads)
      if (linked.FindInput(read)->name == "$outputsize" && generate.size() < 4)
      {
        generate.push_back(output.identifier);
        break;
      }
  if (substanceLinkerHandleLink(linker, &data, &size) != 0)
    abort();
  SubstanceHandle* handle = nullptr;
  if (substanceHandleInit(&handle, GetContext(), data, size, nullptr) != 0)
    abort();
  if (!generate.empty())
  {
    if (substanceHandleQueueOutputs(handle, kSubstanceQueueOutputs, generate.data(),
                                    static_cast<uint32_t>(generate.size()), nullptr) != 0 ||
        substanceHandleRun(handle, 0) != 0)
      abort();
    for (uint32_t identifier : generate)
    {
      SubstanceTextureData texture;
      if (substanceHandleTakeOutputs(handle, kSubstanceQueueOutputs, identifier, 1, &texture) != 0 ||
          texture.level0Width != 4 || substanceContextFreeOutput(GetContext(), &texture) != 0)
        abort();
    }
  }
  substanceHandleDrop(handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const bool damageChecksum = (data[0] & 0x80) != 0;
  const size_t split = std::min<size_t>(data[0] & 0x7F, size - 1);
  const std::vector<uint8_t> packages[2] = {Wrap(data + 1, split, damageChecksum),
                                            Wrap(data + 1 + split, size - 1 - split, false)};

  SubstanceLinkerContext* linkerContext = nullptr;
  SubstanceLinkerHandle* linker = nullptr;
  if (substanceLinkerContextCreate(&linkerContext, kSubstanceLinkerVersion, kSubstanceLinkerPlatform) != 0 ||
      substanceLinkerHandleCreate(&linker, linkerContext) != 0)
    abort();
  std::vector<uint32_t> firstOutputs;
  for (const std::vector<uint8_t>& package : packages)
  {
    std::vector<uint8_t> exact(package);
    SubstanceHandle* handle = nullptr;
    const bool read = substanceHandleInit(&handle, GetContext(), exact.data(), exact.size(), nullptr) == 0;
    if (read)
    {
      SubstanceInputDesc input;
      for (uint32_t i = 0; substanceHandleDescribeInput(handle, i, &input) == 0; ++i)
      {
      }
      substanceHandleDrop(handle);
    }
    const bool pushed = substanceLinkerHandlePushAssemblyMemory(linker, exact.data(), exact.size()) == 0;
    if (read != pushed)
      abort(); // the engine and the linker disagree on a package
  }
  // One shuffle across the first two outputs the link holds, when there are two.
  const void* linkedBytes = nullptr;
  size_t linkedSize = 0;
  if (substanceLinkerHandleLink(linker, &linkedBytes, &linkedSize) == 0)
  {
    ProceduralKit::Package linked;
    if (!ProceduralKit::ReadPackage(linkedBytes, linkedSize, linked, nullptr))
      abort();
    if (linked.outputs.size() >= 2)
    {
      const uint32_t a = linked.outputs[0].identifier, b = linked.outputs[1].identifier;
      const SubstanceShuffleEntries entries = {
          {{a, 0, 0.0f, 1.0f}, {b, 1, 1.0f, 0.0f}, {a, 2, 0.0f, 1.0f}, {b, 3, 0.0f, 1.0f}},
          static_cast<uint32_t>(size & 1)};
      uint32_t shuffled = 0;
      ShuffleOutputs(linker, &shuffled, (size & 2) ? kSubstancePixelDXT5 : kSubstancePixelRGBA, 0, 2, &entries);
    }
    GenerateSmallOutputs(linker);
  }
  substanceLinkerHandleDestroy(linker);
  substanceLinkerContextDestroy(linkerContext);
  return 0;
}
