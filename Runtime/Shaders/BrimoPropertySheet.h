#pragma once
// BrimoPropertySheet: a material's saved property values (m_SavedProperties):
// texture environments, floats and colours keyed by property name. It
// survives a change of shader and keeps values the current shader does not
// declare. Filling from a shader's defaults and merging another saved sheet
// only add missing names; applying to a live sheet writes only the names the
// live sheet has.
//
// Stored names are outside data: each is interned (under the name table's
// lock) as it is read; a read replaces a map only when the stored sheet is of
// the current version, otherwise the maps stay as they were.

#include <map>
#include <string>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/PPtr.h"
// The stored texture reference is typed by the class name.
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"

namespace GlazeKit
{
class PropertySheet;
}

// A property name crosses the stream as its text ("FastPropertyName" holding
// one string "name"); ids are never stored.
template<>
struct SerializeTraits<FastPropertyName>
{
  typedef FastPropertyName value_type;
  static const char* GetTypeString() { return "FastPropertyName"; }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = false;
  static constexpr size_t kMinStreamedSize = 4;
  template<class TransferFunction>
  static void Transfer(FastPropertyName& data, TransferFunction& transfer)
  {
    std::string name;
    if constexpr (TransferFunction::IsWriting())
      name = data.GetName();
    transfer.Transfer(name, "name", kMetaPlainData);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
      data = FastPropertyName();
      data.Init(name.c_str());
    }
  }
};

struct BrimoTexEnv
{
  BRIMO_DECLARE_SERIALIZE(BrimoTexEnv)

  Vector2f m_Scale{1.0f, 1.0f};
  Vector2f m_Offset{0.0f, 0.0f};
  // Run-time placement only: never stored.
  Vector2f m_Pivot{0.0f, 0.0f};
  float m_Rotation = 0.0f;
  PPtr<Texture> m_Texture;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_Offset, "m_Offset");
  }
};

class BrimoPropertySheet
{
public:
  BRIMO_DECLARE_SERIALIZE(BrimoPropertySheet)
  static constexpr int32_t kStoredVersion = 2;

  typedef std::map<FastPropertyName, BrimoTexEnv> TexEnvMap;
  typedef std::map<FastPropertyName, float> FloatMap;
  typedef std::map<FastPropertyName, ColorRGBAf> ColorMap;

  TexEnvMap m_TexEnvs;
  FloatMap m_Floats;
  ColorMap m_Colors;

  // Adds the floats, the colours (vectors that are not a texture's
  // companions) and the texture placements of a shader's default sheet
  // that this sheet lacks.
  void InitFromShader(const GlazeKit::PropertySheet& shaderDefaults);
  // Adds the other sheet's entries that this one lacks.
  void Merge(const BrimoPropertySheet& other);
  // Writes the saved values into the live sheet for the names it has; a
  // colour property is linearised when the colour space is linear.
  void ApplyTo(GlazeKit::PropertySheet& live) const;
  void Clear();

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(kStoredVersion);
    // An older stored layout is left unread: the sheet keeps what it had.
    if constexpr (TransferFunction::IsSafeRead())
      if (!transfer.StoredVersionIs(kStoredVersion))
        return;
    if constexpr (TransferFunction::IsReading())
      Clear();
    transfer.Transfer(m_TexEnvs, "m_TexEnvs");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Colors, "m_Colors");
  }
};
