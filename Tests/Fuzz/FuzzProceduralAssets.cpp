// Reads a stored procedural asset (package archive, procedural material or
// procedural texture; the first byte's top bits pick) from the input through
// every reader (streamed in either byte order, safe against its own tree in
// either order; the first byte's low bits pick, with the block size),
// starting from written objects (empty and filled, in both byte orders) that
// the input edits, or from the input itself. The read object is then written
// again and its bytes walked end to end. Stored counts must never size
// anything beyond the input, crash or read outside it; the material's and
// texture's read checks must leave values the getters may answer.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/StreamBytes.h"
#include "Tests/Support/TextureFuzzStart.h"

namespace
{
volatile uint32_t g_Sink;

constexpr int32_t kClassIDs[] = {SubstanceArchive::kClassID, ProceduralMaterial::kClassID, ProceduralTexture::kClassID};
constexpr size_t kClassCount = sizeof(kClassIDs) / sizeof(kClassIDs[0]);

Object& NewObject(int32_t classID)
{
  return *CreateObjectOfClass(classID, 0, kMemTexture, kCreateObjectDefault);
}

template<class T>
void AddSeeds(T& object, std::vector<std::vector<uint8_t>>& seeds)
{
  seeds.push_back(WriteStreamBytes(object));
  seeds.push_back(WriteStreamBytes<SwappedStreamWriteTransfer>(object));
}

// An empty object of each class, then a filled one, in both byte orders.
std::vector<std::vector<uint8_t>> MakeSeeds(int32_t classID)
{
  std::vector<std::vector<uint8_t>> seeds;
  Object& object = NewObject(classID);
  if (classID == SubstanceArchive::kClassID)
  {
    SubstanceArchive& archive = static_cast<SubstanceArchive&>(object);
    archive.SetName("package");
    AddSeeds(archive, seeds);
    archive.GetPackageData().resize_initialized(5, uint8_t(0xA5));
    AddSeeds(archive, seeds);
  }
  else if (classID == ProceduralMaterial::kClassID)
  {
    ProceduralMaterial& material = static_cast<ProceduralMaterial&>(object);
    AddSeeds(material, seeds);
    material.SetName("material");
    material.GetTextures().resize(2);
    SubstanceInput input;
    input.name = "$outputsize";
    input.group = "size";
    input.type = SubstanceInput::kTypeEnum;
    input.alteredTexturesUID = {1, 2, 3};
    input.enumValues = {{8, "256"}, {9, "512"}};
    material.GetInputs() = {input, input};
    AddSeeds(material, seeds);
  }
  else
  {
    ProceduralTexture& texture = static_cast<ProceduralTexture&>(object);
    AddSeeds(texture, seeds);
    texture.SetName("texture");
    texture.SetSubstanceTextureUID(0x0102030405060708ull);
    texture.SetFormat(ProceduralTexture::kFormatRaw);
    AddSeeds(texture, seeds);
  }
  DestroyObjectById(object.GetInstanceID());
  return seeds;
}

const std::vector<std::vector<uint8_t>>& Seeds(size_t kind)
{
  static const std::vector<std::vector<uint8_t>> kSeeds[kClassCount] = {
    MakeSeeds(kClassIDs[0]), MakeSeeds(kClassIDs[1]), MakeSeeds(kClassIDs[2])};
  return kSeeds[kind];
}

// Parameters the texture's getters may answer. A texture that was never
// generated is marked by width 0 alone: it keeps the stored height and mip
// count until it is generated, so those are judged as if it were as wide as
// a texture may be.
bool Answerable(TextureParameters parameters)
{
  if (parameters.width == 0)
    parameters.width = ProceduralTexture::kMaxTextureSize;
  return parameters.IsValid();
}

// Every byte the getters answer, so the sanitizers see each one read.
uint32_t Walk(Object& object)
{
  uint32_t sum = 0;
  if (object.IsDerivedFrom(SubstanceArchive::kClassID))
  {
    SubstanceArchive& archive = static_cast<SubstanceArchive&>(object);
    const uint8_t* bytes = archive.GetBufferData();
    for (size_t i = 0; i < archive.GetBufferSize(); ++i)
      sum += bytes[i];
    return sum + uint32_t(WriteStreamBytes(archive).size());
  }
  if (object.IsDerivedFrom(ProceduralMaterial::kClassID))
  {
    ProceduralMaterial& material = static_cast<ProceduralMaterial&>(object);
    for (const SubstanceInput& input : material.GetInputs())
    {
      sum += uint32_t(input.name.size() + input.group.size() + input.enumValues.size()) + input.flags;
      for (uint32_t uid : input.alteredTexturesUID)
        sum += uid;
    }
    return sum + uint32_t(material.GetTextures().size() + WriteStreamBytes(material).size());
  }
  ProceduralTexture& texture = static_cast<ProceduralTexture&>(object);
  if (!Answerable(texture.GetTextureParameters()) || !texture.GetBakedParameters().IsValid() ||
      (texture.GetFormat() != 0 && texture.GetFormat() != 1))
    __builtin_trap();
  for (uint8_t byte : texture.GetBakedData())
    sum += byte;
  return sum + uint32_t(texture.GetDataWidth() + texture.GetDataHeight() + WriteStreamBytes(texture).size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  StartTextureFuzzingOnce(&ProvideShaderClassImplementations);
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const size_t kind = size_t(mode >> 5) % kClassCount;
  const std::vector<uint8_t> stored = SeededFuzzInput(Seeds(kind), data + 1, size - 1);
  if (stored.empty())
    return 0;
  Object& object = NewObject(kClassIDs[kind]);
  if (kind == 0)
    ReadObjectForFuzzing(static_cast<SubstanceArchive&>(object), mode, stored.data(), stored.size());
  else if (kind == 1)
    ReadObjectForFuzzing(static_cast<ProceduralMaterial&>(object), mode, stored.data(), stored.size());
  else
    ReadObjectForFuzzing(static_cast<ProceduralTexture&>(object), mode, stored.data(), stored.size());
  object.PostLoad(kPostLoadFromFile);
  g_Sink = Walk(object);
  DestroyObjectById(object.GetInstanceID());
  return 0;
}
