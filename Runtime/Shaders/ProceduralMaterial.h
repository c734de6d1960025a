#pragma once
// ProceduralMaterial (class 185): a material whose textures the procedural
// kit generates from the package of a SubstanceArchive. It keeps the package
// reference, the output size setting, the procedural textures it fills, the
// package's inputs with their values and ranges, its flags and the update
// rate of an animated "$time" input. Linking and generation belong to the
// generation system; this class keeps the stored state and applies the rules
// of loading and cloning.
//
// Stored form: the Material fields, then m_SubstancePackage, m_Width,
// m_Height (one m_MaximumSize for both in stored versions 1 and 2, which
// only the safe reader meets), m_Textures, m_Inputs, m_Flags and
// m_AnimationUpdateRate. Counts of the texture, input, enum and altered-output
// arrays are checked against the bytes present by the readers before
// anything is sized. Every read input loses its cached bit and gains its
// hand-over bit, so the first generation after loading hands every input to
// the kit.

#include <cfloat>
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include <memory>
#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Shaders/Material.h"

class Image;
class ProceduralTexture;
class SubstanceArchive;
class Texture2D;
class Mutex;

// A float as a 32-bit integer: truncated, saturated to the range, NaN as 0.
int32_t SaturateToInt(float value);

// The inputs a package bakes into its stored outputs ("$outputsize",
// "$randomseed"): a material read from stored outputs keeps its own values.
bool IsBakedSubstanceInput(const std::string& name);

// Guards every material's inputs while property operations and the worker touch them.
Mutex& GetProceduralInputLock();

// The linked package shared by every material linked into it.
struct SubstanceHandleRecord
{
  uint8_t* packageData = nullptr;  // 32-byte aligned, owned
  SubstanceHandle* handle = nullptr;
  int32_t processingLevel = 0;
  int32_t requestedCacheSize = 4;
  int32_t referenceCount = 1;
};

// What an image input's texture held when its material was last queued,
// taken on the main thread: generation reads this copy on its own thread,
// never the texture, which a script may change or destroy meanwhile.
struct SubstanceImageCopy
{
  int32_t textureID = 0;
  bool hasPixels = false;       // the texture kept pixel data
  std::vector<uint8_t> pixels;  // its first image with the mip chain
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  int32_t mipCount = 1;
};

// One image input: the texture it reads, the copy generation reads, the image
// handed to the kit and, for 16-bit requests, the widened copy. Guarded by
// GetProceduralInputLock.
struct SubstanceImageSlot
{
  PPtr<Texture2D> texture;
  std::unique_ptr<const SubstanceImageCopy> copy;
  std::unique_ptr<Image> image;
  SubstanceTextureInput descriptor = {};
  std::vector<uint16_t> wide;
};

// One allowed value of an enumeration input.
struct SubstanceEnumItem
{
  BRIMO_DECLARE_SERIALIZE(SubstanceEnumItem)

  int32_t value = 0;
  std::string text;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(value, "value");
    transfer.Transfer(text, "text");
    transfer.Align();
  }
};

// An input's value: up to four scalars, or a texture for a texture input.
struct SubstanceValue
{
  BRIMO_DECLARE_SERIALIZE(SubstanceValue)

  float scalar[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  PPtr<Texture2D> texture;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(scalar[0], "scalar[0]");
    transfer.Transfer(scalar[1], "scalar[1]");
    transfer.Transfer(scalar[2], "scalar[2]");
    transfer.Transfer(scalar[3], "scalar[3]");
    transfer.Transfer(texture, "texture");
  }
};

// One input of the package.
struct SubstanceInput
{
  BRIMO_DECLARE_SERIALIZE(SubstanceInput)

  static constexpr int32_t kTypeEnum = 7;
  static constexpr int32_t kTypeTexture = 8;
  static constexpr uint32_t kFlagModified = 0x02;
  static constexpr uint32_t kFlagCached = 0x04;
  static constexpr uint32_t kFlagHandOver = 0x08;
  static constexpr uint32_t kFlagClamp = 0x10;

  std::string name;
  std::string group;
  int32_t type = 1;
  SubstanceValue value;
  int32_t internalType = 0;
  uint32_t internalIndex = 0;
  uint32_t internalIdentifier = 0;
  // The identifier after linking; never stored.
  uint32_t linkedIdentifier = 0;
  float minimum = -FLT_MAX;
  float maximum = FLT_MAX;
  float step = 0.0f;
  std::vector<SubstanceEnumItem> enumValues;
  uint32_t flags = kFlagHandOver;
  std::set<uint32_t> alteredTexturesUID;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(name, "name");
    transfer.Align();
    transfer.Transfer(group, "group");
    transfer.Align();
    transfer.Transfer(type, "type");
    transfer.Transfer(value, "value");
    transfer.Transfer(internalType, "internalType");
    transfer.Transfer(internalIndex, "internalIndex");
    transfer.Transfer(internalIdentifier, "internalIdentifier");
    transfer.Transfer(minimum, "minimum");
    transfer.Transfer(maximum, "maximum");
    transfer.Transfer(step, "step");
    transfer.Transfer(flags, "flags");
    transfer.Transfer(alteredTexturesUID, "alteredTexturesUID");
    transfer.Transfer(enumValues, "enumValues");
    if constexpr (TransferFunction::IsReading())
      flags = (flags & ~kFlagCached) | kFlagHandOver;
  }
};

class ProceduralMaterial : public Material
{
  BRIMO_OBJECT_CLASS(ProceduralMaterial, Material, 185)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint32_t kFlagNotLoadTimeGenerated = 0x02;
  static constexpr uint32_t kFlagAnimated = 0x04;
  static constexpr uint32_t kFlagNeedsOwnTextures = 0x08;
  static constexpr uint32_t kFlagFromStoredOutputs = 0x20;
  static constexpr uint32_t kFlagGenerationRequested = 0x40;
  static constexpr uint32_t kFlagClone = 0x80;

  ProceduralMaterial(MemLabelId label, ObjectCreationMode mode);

  // A new material with this one's package, size, textures (shared until it
  // gets its own) and a copy of its inputs: generated at load time, not from
  // stored outputs, marked as a clone that still needs its own textures.
  ProceduralMaterial* Clone() const;

  ~ProceduralMaterial() override;
  void PostLoad(PostLoadMode mode) override;
  void ThreadAwake() override;

  // Inputs.
  SubstanceInput* FindInput(const std::string& name);
  bool HasProceduralProperty(const std::string& name);
  bool GetProceduralBoolean(const std::string& name);
  float GetProceduralFloat(const std::string& name);
  void GetProceduralVector(const std::string& name, float out[4]);
  int32_t GetProceduralEnum(const std::string& name);
  Texture2D* GetProceduralTexture(const std::string& name);
  void SetProceduralBoolean(const std::string& name, bool value);
  void SetProceduralFloat(const std::string& name, float value);
  void SetProceduralVector(const std::string& name, const float value[4]);
  void SetProceduralEnum(const std::string& name, int32_t index);
  void SetProceduralTexture(const std::string& name, Texture2D* texture);
  bool IsProceduralPropertyCached(const std::string& name);
  void CacheProceduralProperty(const std::string& name, bool value);
  void ClearCache();
  int32_t GetCacheSize();
  void SetCacheSize(int32_t size);
  void RebuildTextures();
  void RebuildTexturesImmediately();
  bool IsProcessing();
  static void ClampInputValue(const SubstanceInput& input, float value[4]);
  void SetInputValue(const std::string& name, const SubstanceValue& value);
  void ReleaseHandle();
  void CloneTextures();
  void UpdateAnimation(float time);
  static void ReloadAll();

  // Linking and generation (generator thread unless noted).
  bool PrepareInputs();
  // Main thread: copies what each image input's texture holds now, for the
  // next generation to read.
  void CopyImageInputs();
  static bool LinkMaterials(const std::vector<ProceduralMaterial*>& materials);
  bool ShuffleOutputs(SubstanceLinkerHandle* linker);
  static int OnLinkerRenumber(uint32_t kind, uint32_t oldIdentifier, uint32_t newIdentifier);
  bool StartProcessing();
  void SetImageInput(uint32_t inputIndex, SubstanceTextureInput* descriptor);

  SubstanceHandleRecord* GetHandleRecord() const { return m_HandleRecord; }
  SubstanceHandle* GetEngineHandle() const { return m_HandleRecord != nullptr ? m_HandleRecord->handle : nullptr; }
  SubstanceArchive* GetPackage() const { return m_Package; }
  const std::vector<ProceduralTexture*>& GetResolvedTextures() const { return m_ResolvedTextures; }
  const std::vector<SubstanceImageSlot>& GetImageSlots() const { return m_ImageSlots; }
  float GetLastAnimationTime() const { return m_LastAnimationTime; }

  PPtr<SubstanceArchive> GetSubstancePackage() const { return m_SubstancePackage; }
  void SetSubstancePackage(PPtr<SubstanceArchive> package) { m_SubstancePackage = package; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  void SetSize(int32_t width, int32_t height)
  {
    m_Width = width;
    m_Height = height;
  }
  const std::vector<PPtr<ProceduralTexture>>& GetTextures() const { return m_Textures; }
  std::vector<PPtr<ProceduralTexture>>& GetTextures() { return m_Textures; }
  const std::vector<SubstanceInput>& GetInputs() const { return m_Inputs; }
  std::vector<SubstanceInput>& GetInputs() { return m_Inputs; }
  uint32_t GetFlags() const { return m_Flags; }
  void SetFlags(uint32_t flags) { m_Flags = flags; }
  int32_t GetAnimationUpdateRate() const { return m_AnimationUpdateRate; }
  void SetAnimationUpdateRate(int32_t rate) { m_AnimationUpdateRate = rate; }

protected:
  Material* ProduceInstanceCopy() const override { return Clone(); }

private:
  enum class Pass { kValues, kHints };
  void ApplyInputs(Pass pass, bool& changed, std::set<uint32_t>& outputs);
  void SelectOutputs(Pass pass, bool& changed, std::set<uint32_t>& outputs);
  void QueueValue(const std::string& name, const SubstanceValue& value);
  bool LearnIdentifiers(SubstanceContext* context);
  static void ReleaseHandleRecord(SubstanceHandleRecord* record);

  PPtr<SubstanceArchive> m_SubstancePackage;
  SubstanceArchive* m_Package = nullptr;
  SubstanceHandleRecord* m_HandleRecord = nullptr;
  std::vector<ProceduralTexture*> m_ResolvedTextures;
  std::vector<SubstanceImageSlot> m_ImageSlots;
  float m_LastAnimationTime = 0.0f;
  int32_t m_Width = 9;
  int32_t m_Height = 9;
  std::vector<PPtr<ProceduralTexture>> m_Textures;
  std::vector<SubstanceInput> m_Inputs;
  int32_t m_AnimationUpdateRate = 42;
  uint32_t m_Flags = 0;
};
