#pragma once
// Material (class 21): a shader and the values its passes read. The values
// live twice: the saved properties (stored, kept across shader changes) and
// a live property sheet built lazily from the shader's defaults plus the
// saved values. Setters change a saved value only when its name is already
// saved; the live sheet always.
//
// Applying a pass records a device display list per sub-shader and pass and
// replays it while neither the global keywords nor the fog mode changed and
// no property was set since (one stale flag for all recordings).
//
// The render queue keeps the shader's queue in bits 0-30; bit 31 marks a
// custom queue that no longer follows the shader and is never shown.
//
// Stored data is outside data: names are interned as read, references are
// checked for their class when used (a non-texture counts as none), and a
// pass or sub-shader index outside the shader is refused before any cache
// grows. Main thread only; the sheet and display list counts are atomic for
// the threaded device.

#include <cstdint>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Shaders/BrimoPropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ChannelAssigns;
class GfxDisplayList;
class Shader;
class Texture;

// One applied pass's recording and the global state it was made under.
struct MaterialPassCache
{
  GfxDisplayList* displayList = nullptr;
  const ChannelAssigns* channels = nullptr;
  ShaderKeywordSet keywords = 0;
  int32_t fogMode = 0;

  // Releases the list (if any) and empties the record.
  void Clear();
};

class Material : public NamedObject, public GlazeKit::PropertySheetOwner
{
  BRIMO_OBJECT_CLASS(Material, NamedObject, 21)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kStoredVersion = 3;
  static constexpr uint32_t kCustomQueueBit = 0x80000000u;

  Material(MemLabelId label, ObjectCreationMode mode);
  ~Material() override;

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  size_t GetRuntimeMemorySize() const override;

  // The shader, or the default shader when there is none.
  Shader* GetShader() const;
  PPtr<Shader> GetShaderPPtr() const { return m_Shader; }
  void SetShader(Shader* shader);

  ColorRGBAf GetColor(FastPropertyName name);
  void SetColor(FastPropertyName name, const ColorRGBAf& color);
  void SetColorComponent(FastPropertyName name, int32_t index, float value);
  float GetFloat(FastPropertyName name);
  void SetFloat(FastPropertyName name, float value);
  Matrix4x4f GetMatrix(FastPropertyName name);
  void SetMatrix(FastPropertyName name, const Matrix4x4f& matrix);
  Texture* GetTexture(FastPropertyName name) const;
  void SetTexture(FastPropertyName name, Texture* texture);
  void SetTextureOffset(FastPropertyName name, const Vector2f& offset);
  void SetTextureScale(FastPropertyName name, const Vector2f& scale);
  Vector2f GetTextureOffset(FastPropertyName name);
  Vector2f GetTextureScale(FastPropertyName name);
  Vector2f GetTexturePivot(FastPropertyName name);
  void SetTexEnvComponent(FastPropertyName name, int32_t index, float value);
  void SetTexEnvRotation(FastPropertyName name, float degrees);
  bool HasProperty(FastPropertyName name);
  // Blends the two materials' live values into this one's; t clamps to [0, 1].
  void Lerp(Material& start, Material& end, float t);
  // Takes other's saved properties and a copy of its live sheet; the queue
  // follows this material's shader unless a script set it.
  void CopyPropertiesFromMaterial(Material& other);

  // A sub-shader tag of the material's own shader, or defaultValue.
  std::string GetTag(const std::string& tag, bool firstSubShaderOnly, const std::string& defaultValue) const;
  int32_t GetRenderQueue() const { return int32_t(m_RenderQueue & ~kCustomQueueBit); }
  void SetCustomRenderQueue(int32_t queue) { m_RenderQueue = uint32_t(queue) | kCustomQueueBit; }
  bool HasCustomRenderQueue() const { return (m_RenderQueue & kCustomQueueBit) != 0; }
  // A queue that follows the shader takes the shader's; a custom one stays.
  void FollowShaderQueue(int32_t shaderQueue);
  int32_t GetPassCount() const;

  // Applies pass p of sub-shader s; the channel assignment, or null.
  const ChannelAssigns* SetPass(int32_t pass, int32_t subShader = 0, bool useCache = true);
  const ChannelAssigns* SetPassWithShader(int32_t pass, Shader* shader, int32_t subShader);
  const ChannelAssigns* SetShadowCasterPass();

  // The live sheet, built when missing.
  GlazeKit::PropertySheet& GetProperties();
  bool HasLiveProperties() const { return m_Properties != nullptr; }
  // Releases the live sheet, marks the caches stale, leaves the shader's users.
  void UnloadProperties();
  void BuildProperties();
  // Drops every recorded display list.
  void ClearPassCaches();
  // The record of pass p of sub-shader s, null when none was made.
  const MaterialPassCache* FindPassCache(int32_t subShader, int32_t pass) const;

  const BrimoPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
  BrimoPropertySheet& GetSavedProperties() { return m_SavedProperties; }
  int32_t GetOwnerInstanceID() const { return m_Owner; }
  ListNode<Material>& GetShaderUserNode() { return m_ShaderUserNode; }

  static Material* CreateMaterial(Shader& shader, uint32_t hideFlags);
  static Material* CreateMaterialFromString(const char* text, uint32_t hideFlags);
  static Material* CreateMaterialCopy(const Material& source, uint32_t hideFlags);
  // The owner's private copy of material (itself when already the owner's).
  static Material* GetInstantiatedMaterial(Material* material, const Object* owner, bool quiet);
  // A hidden material without a shader, kept for the player's life.
  static Material* GetDefault();
  // Player clean-up: every material lets go of its sheet and its shader.
  static void UnloadAllProperties();

protected:
  // The object GetInstantiatedMaterial completes into the owner's copy: a
  // new material with an instance id (a subclass makes one of its own class).
  virtual Material* ProduceInstanceCopy() const;

private:
  static Material* Produce(uint32_t hideFlags);
  // The shader found or loaded; null when none (no default stand-in).
  Shader* GetRealShader() const;
  // Builds the sheet when missing and marks the recordings stale.
  GlazeKit::PropertySheet& PrepareChange();
  MaterialPassCache* GetPassCacheRecord(int32_t subShader, int32_t pass);

  PPtr<Shader> m_Shader;
  GlazeKit::PropertySheet* m_Properties = nullptr;
  std::vector<std::vector<MaterialPassCache>> m_PassCache;
  MaterialPassCache m_ShadowCasterCache;
  uint32_t m_RenderQueue = 2000;
  int32_t m_Owner = 0;
  BrimoPropertySheet m_SavedProperties;
  ListNode<Material> m_ShaderUserNode;
};

// The fog mode keyed into recordings: the render settings' while fog is on, else 0.
int32_t GetCurrentFogMode();

template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(kStoredVersion);
  transfer.Transfer(m_Shader, "m_Shader");
  // Another stored version keeps the saved properties the material had.
  if constexpr (TransferFunction::IsSafeRead())
    if (!transfer.StoredVersionIs(kStoredVersion))
      return;
  transfer.Transfer(m_SavedProperties, "m_SavedProperties");
}
