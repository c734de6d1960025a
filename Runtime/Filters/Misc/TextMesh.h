#pragma once
// TextMesh (class 102): lays its text out with its font into a mesh of its
// own, which the game object's MeshRenderer draws. The mesh is rebuilt after
// loading (when the game object is active), whenever a setter changes a
// value, when a font is changed from code, and when a dynamic font had to
// rebuild its glyph texture (the quads of every text mesh name glyph places
// in it). A component added to the game object hands the mesh to its
// MeshRenderer again.
//
// Stored form (version 3) after the Component fields: m_Text (padded),
// m_OffsetZ, m_CharacterSize, m_LineSpacing, m_Anchor (SInt16), m_Alignment
// (SInt16), m_TabSize, m_FontSize, m_FontStyle, m_Font.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/LabeledString.h"

class Font;
class Mesh;

class TextMesh : public Component
{
  BRIMO_OBJECT_CLASS(TextMesh, Component, 102)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kStoredVersion = 3;

  TextMesh(MemLabelId label, ObjectCreationMode mode);
  ~TextMesh() override;

  // The "OnDidAddComponent" handler.
  static void InitializeClass();
  static void CleanupClass();
  // Every text mesh in memory lays its text out again.
  static void RebuildAll();
  // The text meshes already laid out with font lay their text out again.
  static void RebuildUsing(const Font& font);

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;

  Mesh* GetMesh();
  // m_Font, else the built-in font.
  Font* GetFont() const;
  void ApplyToMesh();
  // How often the mesh was laid out (for the tests of the setters).
  uint32_t GetRebuildCount() const { return m_RebuildCount; }

  // Each stores the value and rebuilds only when it differs from the stored one.
  void SetText(const char* text);
  void SetFont(PPtr<Font> font);
  void SetFontSize(int32_t size);
  void SetFontStyle(int32_t style);
  void SetOffsetZ(float offset);
  void SetAlignment(int16_t alignment);
  void SetAnchor(int16_t anchor);
  void SetCharacterSize(float size);
  void SetLineSpacing(float spacing);
  void SetTabSize(float size);

  const LabeledString& GetText() const { return m_Text; }
  PPtr<Font> GetFontPPtr() const { return m_Font; }
  int32_t GetFontSize() const { return m_FontSize; }
  int32_t GetFontStyle() const { return m_FontStyle; }
  float GetOffsetZ() const { return m_OffsetZ; }
  int16_t GetAlignment() const { return m_Alignment; }
  int16_t GetAnchor() const { return m_Anchor; }
  float GetCharacterSize() const { return m_CharacterSize; }
  float GetLineSpacing() const { return m_LineSpacing; }
  float GetTabSize() const { return m_TabSize; }

  // Gives the mesh to the game object's MeshRenderer (exactly that class).
  void AssignMeshToRenderer();

private:
  template<class T>
  void SetAndApply(T& field, const T& value)
  {
    if (field == value)
      return;
    field = value;
    ApplyToMesh();
  }

  LabeledString m_Text;
  float m_OffsetZ = 0.0f;
  float m_CharacterSize = 1.0f;
  float m_LineSpacing = 1.0f;
  int16_t m_Anchor = 0;
  int16_t m_Alignment = 0;
  float m_TabSize = 4.0f;
  int32_t m_FontSize = 0;
  int32_t m_FontStyle = 0;
  PPtr<Font> m_Font;

  int32_t m_Mesh = 0;
  uint32_t m_RebuildCount = 0;
  ListNode<TextMesh> m_AllNode;
};

template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(kStoredVersion);
  transfer.Transfer(m_Text, "m_Text");
  transfer.Align();
  transfer.Transfer(m_OffsetZ, "m_OffsetZ");
  transfer.Transfer(m_CharacterSize, "m_CharacterSize");
  transfer.Transfer(m_LineSpacing, "m_LineSpacing");
  transfer.Transfer(m_Anchor, "m_Anchor");
  transfer.Transfer(m_Alignment, "m_Alignment");
  transfer.Transfer(m_TabSize, "m_TabSize");
  transfer.Transfer(m_FontSize, "m_FontSize");
  transfer.Transfer(m_FontStyle, "m_FontStyle");
  transfer.Transfer(m_Font, "m_Font");
}
