// Reads a light-probe asset through every reader (seeded with generated
// cell sets, edited by the input), then looks up points drawn from the
// input, from hints in and out of range: lookups must stay inside the
// arrays and end, whatever the cells link to. A cell found must be in range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/LightProbeFixtures.h"

namespace
{
// Everything runs inside the static's initializer, so the classes are registered and the class
// system started once, before the object is created. Each input is then read into this same
// object.
LightProbes& Probes()
{
  static LightProbes* probes = [] {
    ProvideCameraClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    return static_cast<LightProbes*>(CreateObjectOfClass(LightProbes::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  }();
  return *probes;
}

// Serializes the asset into a block cache, then joins the blocks into one contiguous vector.
std::vector<uint8_t> StoredBytes(LightProbes& probes)
{
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  StreamWriteTransfer writer(kNoTransferInstructionFlags);
  writer.InitWrite(cache);
  writer.TransferRoot(probes);
  writer.CompleteWriting();
  std::vector<uint8_t> bytes(cache.GetCacheFileLength());
  // The last block is usually only partly used, so its copy is cut to the bytes left: a length of
  // two and a half blocks copies two whole blocks, then half of one.
  for (size_t i = 0; i < bytes.size(); i += MemoryCacheWriter::kBlockSize)
    std::memcpy(bytes.data() + i, cache.GetBlocks()[i / MemoryCacheWriter::kBlockSize],
                std::min<size_t>(MemoryCacheWriter::kBlockSize, bytes.size() - i));
  return bytes;
}

// Baking goes through the shared asset, so the first call overwrites its contents; the caller
// fetches the seeds before it reads the input into that asset.
const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t boxes : {1, 2})
    {
      const LightProbeFixture fixture = BuildGridLightProbes(boxes);
      Probes().SetBakedData(fixture.positions, fixture.coefficients, fixture.cells, fixture.hullRays);
      out.push_back(StoredBytes(Probes()));
    }
    return out;
  }();
  return seeds;
}
}

// Byte 0: the reader; byte 1 on: the seeded input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(Seeds(), data + 1, size - 1);
  LightProbes& probes = Probes();
  ReadObjectForFuzzing(probes, data[0], bytes.data(), bytes.size());

  // Hashing every byte, the reader byte included, makes a failing input replay the same points.
  // Bytes 1 and 2 give 1 * 31 + 2 = 33.
  uint32_t seed = 0;
  for (size_t i = 0; i < size; ++i)
    seed = seed * 31 + data[i];
  Xorshift128 random;
  random.SetSeed(seed);
  const int32_t cells = probes.GetCellCount();
  float out[LightProbeCoefficients::kCount];
  for (int i = 0; i < 32; ++i)
  {
    // Eight of the 32 points are drawn from the wide range, the other 24 from close to the origin.
    const float range = i % 4 == 0 ? 1000.0f : 4.0f;
    const Vector3f point(random.RangedFloat(-range, range), random.RangedFloat(-range, range), random.RangedFloat(-range, range));
    int32_t cell = random.RangedInt(-2, cells + 2);
    Vector4f weights;
    float t = 0;
    probes.GetInterpolatedLightProbe(point, nullptr, out, cell, weights, t);
    // -1 is accepted as well as a valid index; with no cells it is the only value that passes.
    if (cell < -1 || cell >= cells)
      std::abort();
  }

  const std::vector<float> coefficients(size_t(probes.GetProbeCount()) * LightProbeCoefficients::kCount, 0.5f);
  // An odd first byte passes a count one float short of the full set.
  probes.SetCoefficients(coefficients.data(), int32_t(coefficients.size()) - (data[0] & 1));
  return 0;
}
