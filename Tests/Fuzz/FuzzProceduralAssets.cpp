// Reads a stored procedural package asset from the input through every
// reader (streamed in either byte order, safe against its own tree in either
// order; the first byte picks, with the block size), starting from written
// archives (empty, and five bytes that need padding, in both byte orders)
// that the input edits, or from the input itself. The read archive is then
// written again and its bytes walked end to end. Stored counts must never
// size the package beyond the input, crash or read outside it.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/StreamBytes.h"
#include "Tests/Support/TextureFuzzStart.h"

namespace
{
volatile uint32_t g_Sink;

SubstanceArchive& NewArchive()
{
  return *static_cast<SubstanceArchive*>(
    CreateObjectOfClass(SubstanceArchive::kClassID, 0, kMemTexture, kCreateObjectDefault));
}

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> kSeeds = [] {
    std::vector<std::vector<uint8_t>> seeds;
    SubstanceArchive& archive = NewArchive();
    archive.SetName("package");
    for (size_t length : {size_t(0), size_t(5)})
    {
      archive.GetPackageData().resize_initialized(length, uint8_t(0xA5));
      seeds.push_back(WriteStreamBytes(archive));
      seeds.push_back(WriteStreamBytes<SwappedStreamWriteTransfer>(archive));
    }
    DestroyObjectById(archive.GetInstanceID());
    return seeds;
  }();
  return kSeeds;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  StartTextureFuzzingOnce();
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> stored = SeededFuzzInput(Seeds(), data + 1, size - 1);
  if (stored.empty())
    return 0;
  SubstanceArchive& archive = NewArchive();
  ReadObjectForFuzzing(archive, mode, stored.data(), stored.size());
  archive.PostLoad(kPostLoadFromFile);
  uint32_t sum = 0;
  const uint8_t* bytes = archive.GetBufferData();
  for (size_t i = 0; i < archive.GetBufferSize(); ++i)
    sum += bytes[i];
  g_Sink = sum + uint32_t(WriteStreamBytes(archive).size());
  DestroyObjectById(archive.GetInstanceID());
  return 0;
}
