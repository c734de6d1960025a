/*
 * Turns a string and its layout settings into quads in a hidden mesh, and hands that mesh to the
 * game object's MeshRenderer. ApplyToMesh is the one path that lays text out; loading, the setters
 * and the two static rebuild calls all lead to it. GetMesh makes the mesh on first demand and
 * keeps only its instance id, so a mesh that has gone is noticed and replaced. The constructor and
 * destructor maintain a list through which RebuildAll and RebuildUsing find the text meshes, and a
 * static pair of flags keeps RebuildAll from nesting.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include <algorithm>
#include <cstring>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
constexpr uint32_t kTextMeshChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
// Fonts are drawn in font pixels; a text mesh of character size 1 is a
// tenth of that, unless the font is a grid font (one cell per unit).
constexpr float kNonGridCharacterScale = 0.1f;
// A rebuild during a rebuild (a glyph texture that had to grow again) runs
// the pass once more; a font that keeps growing stops at its largest size
// well before this.
constexpr int32_t kMaxRebuildPasses = 16;

// Built on first use, so the list exists before the first text mesh joins it, whatever the order
// of static initialisation.
IntrusiveList<TextMesh>& AllTextMeshes()
{
  static IntrusiveList<TextMesh> list;
  return list;
}

struct RebuildState
{
  bool running = false;
  bool again = false;
};

RebuildState& Rebuilding()
{
  static RebuildState state;
  return state;
}

// The static_cast relies on this handler being registered under the TextMesh class id, as
// InitializeClass does.
void OnDidAddComponent(Object* receiver, int32_t, MessageData&)
{
  TextMesh& textMesh = *static_cast<TextMesh*>(receiver);
  if (textMesh.IsActive())
    textMesh.AssignMeshToRenderer();
}
}

TextMesh::TextMesh(MemLabelId label, ObjectCreationMode mode)
  : Component(label, mode), m_Text(STLAllocator<char>(kMemFont)), m_AllNode(this)
{
  AllTextMeshes().push_back(m_AllNode);
}

TextMesh::~TextMesh()
{
  m_AllNode.RemoveFromList();
  // The lookup by id gives null for a mesh that was already destroyed, so it is not deleted twice.
  if (Mesh* mesh = dynamic_instanceID_cast<Mesh*>(m_Mesh))
    DeleteObject(mesh);
}

void TextMesh::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, kOnDidAddComponent.parameterKind);
}

void TextMesh::CleanupClass()
{
  ReleaseBuiltinFont();
}

// A call made while another is running only sets the again flag and returns; the outer loop then
// runs one more pass over the whole list. If the third text mesh makes the glyph texture change,
// the first two already hold outdated glyph places, and the next pass corrects them.
void TextMesh::RebuildAll()
{
  RebuildState& state = Rebuilding();
  if (state.running)
  {
    state.again = true;
    return;
  }
  state.running = true;
  dynamic_array<int32_t> ids(kMemTempAlloc);
  for (int32_t pass = 0; pass < kMaxRebuildPasses; ++pass)
  {
    state.again = false;
    // By id: a rebuild may destroy objects (never a text mesh today, but a
    // pointer would not survive it).
    ids.clear();
    for (ListNode<TextMesh>& node : AllTextMeshes())
      ids.push_back(node->GetInstanceID());
    for (int32_t id : ids)
      if (TextMesh* textMesh = dynamic_instanceID_cast<TextMesh*>(id))
        textMesh->ApplyToMesh();
    if (!state.again)
      break;
  }
  state.running = false;
}

// GetFont resolves the fallback, so text meshes without a font of their own are included when font
// is the built-in one. An m_Mesh of 0 means no mesh was made yet, so there is no old layout to
// replace.
void TextMesh::RebuildUsing(const Font& font)
{
  dynamic_array<int32_t> ids(kMemTempAlloc);
  for (ListNode<TextMesh>& node : AllTextMeshes())
    if (node->m_Mesh != 0 && node->GetFont() == &font)
      ids.push_back(node->GetInstanceID());
  for (int32_t id : ids)
    if (TextMesh* textMesh = dynamic_instanceID_cast<TextMesh*>(id))
      textMesh->ApplyToMesh();
}

void TextMesh::Reset()
{
  Component::Reset();
  m_OffsetZ = 0.0f;
  m_CharacterSize = 1.0f;
  m_LineSpacing = 1.0f;
  m_Anchor = 0;
  m_Alignment = 0;
  m_TabSize = 4.0f;
  m_Font = PPtr<Font>();
}

void TextMesh::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  if (GetGameObjectPtr() != nullptr && IsActive())
  {
    // Done before the layout because ApplyToMesh returns early when there is no font; the renderer
    // still gets its mesh then.
    AssignMeshToRenderer();
    ApplyToMesh();
  }
}

Mesh* TextMesh::GetMesh()
{
  if (Mesh* mesh = dynamic_instanceID_cast<Mesh*>(m_Mesh))
    return mesh;
  // Hidden, not saved, not editable: the mesh belongs to its text mesh.
  Mesh* mesh = CreateHiddenObject<Mesh>();
  if (mesh == nullptr)
    return nullptr;
  m_Mesh = mesh->GetInstanceID();
  return mesh;
}

Font* TextMesh::GetFont() const
{
  if (Font* font = m_Font)
    return font;
  return GetBuiltinFont();
}

void TextMesh::AssignMeshToRenderer()
{
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject == nullptr)
    return;
  auto* renderer = static_cast<MeshRenderer*>(FindComponentOfExactClass(*gameObject, MeshRenderer::kClassID));
  Mesh* mesh = GetMesh();
  // This runs again with each layout, so the comparison avoids setting a mesh the renderer already
  // has.
  if (renderer != nullptr && mesh != nullptr && renderer->GetSharedMesh() != PPtr<Mesh>(mesh))
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
}

void TextMesh::ApplyToMesh()
{
  Font* font = GetFont();
  Mesh* mesh = GetMesh();
  if (font == nullptr || mesh == nullptr)
    return;
  // Counted only once a font and a mesh are there, so a call that returned early does not show in
  // the count.
  ++m_RebuildCount;

  TextLayoutSettings settings;
  settings.SetFont(font);
  settings.SetText(m_Text);
  settings.offset = m_OffsetZ;
  settings.alignment = m_Alignment;
  settings.anchor = m_Anchor;
  // A character size of 2 becomes 0.2 for an ordinary font and stays 2 for a grid font.
  settings.characterSize = m_CharacterSize * (font->IsGridFont() ? 1.0f : kNonGridCharacterScale);
  settings.lineSpacing = m_LineSpacing;
  settings.fontSize = m_FontSize;
  settings.fontStyle = m_FontStyle;
  settings.CacheFont();
  // The tab stop is the space's advance, which a dynamic font knows only
  // once the space is in its texture.
  if (font->IsDynamic())
  {
    const char16_t space = u' ';
    font->CacheFontForText(&space, 1);
  }
  // Uses the scaled character size, so it must follow that assignment. With a tab width of 8 from
  // the font, m_TabSize 4 and a scale of 0.1, the stop is 3.2 units.
  settings.tabWidth = font->GetTabWidth() * m_TabSize * settings.characterSize;

  AssignMeshToRenderer();

  // Room for the largest result: one quad of four vertices and six indices per text unit, so 5
  // units reserve 20 vertices and 30 indices. Text beyond kMaxTextVertices / 4 units gets no room
  // here. The counts in result, not these sizes, say how much was filled.
  const size_t units = std::min(settings.text.size(), size_t(kMaxTextVertices / 4));
  dynamic_array<TextVertex> vertices(kMemTempAlloc);
  dynamic_array<uint16_t> indices(kMemTempAlloc);
  vertices.resize_uninitialized(units * 4);
  indices.resize_uninitialized(units * 6);
  const TextMeshResult result = GenerateTextMesh(settings, vertices.data(), indices.data());

  mesh->Clear(true);
  mesh->ResizeVertices(uint32_t(result.vertexCount), kTextMeshChannels);
  // The channel pointers are taken after ResizeVertices, which lays out the storage they point
  // into. Each channel is stepped by its own stride, since positions and uvs need not be tightly
  // packed.
  VertexData& data = mesh->GetVertexData();
  uint8_t* positions = data.GetChannelPointer(kShaderChannelVertex);
  uint8_t* uvs = data.GetChannelPointer(kShaderChannelTexCoord0);
  const uint32_t positionStride = data.GetChannel(kShaderChannelVertex).stride;
  const uint32_t uvStride = data.GetChannel(kShaderChannelTexCoord0).stride;
  for (int32_t v = 0; v < result.vertexCount; ++v)
  {
    std::memcpy(positions + size_t(v) * positionStride, &vertices[size_t(v)].position, sizeof(Vector3f));
    std::memcpy(uvs + size_t(v) * uvStride, &vertices[size_t(v)].uv, sizeof(Vector2f));
  }
  mesh->SetIndices(indices.data(), uint32_t(result.indexCount), 0, kMeshIndices16Bit);
  mesh->SetBounds(result.bounds);
  mesh->SetChannelsDirty(kTextMeshChannels, true);
}

void TextMesh::SetText(const char* text)
{
  // Null counts as empty text. Comparing before assigning keeps an unchanged string from costing a
  // layout.
  const std::string_view value = text != nullptr ? std::string_view(text) : std::string_view();
  if (std::string_view(m_Text) == value)
    return;
  m_Text.assign(value.data(), value.size());
  ApplyToMesh();
}

void TextMesh::SetFont(PPtr<Font> font)
{
  SetAndApply(m_Font, font);
}

void TextMesh::SetFontSize(int32_t size)
{
  SetAndApply(m_FontSize, size);
}

void TextMesh::SetFontStyle(int32_t style)
{
  SetAndApply(m_FontStyle, style);
}

void TextMesh::SetOffsetZ(float offset)
{
  // The float setters compare with ==, so a NaN never equals the stored value and setting it again
  // lays the text out again.
  SetAndApply(m_OffsetZ, offset);
}

void TextMesh::SetAlignment(int16_t alignment)
{
  SetAndApply(m_Alignment, alignment);
}

void TextMesh::SetAnchor(int16_t anchor)
{
  SetAndApply(m_Anchor, anchor);
}

void TextMesh::SetCharacterSize(float size)
{
  SetAndApply(m_CharacterSize, size);
}

void TextMesh::SetLineSpacing(float spacing)
{
  SetAndApply(m_LineSpacing, spacing);
}

void TextMesh::SetTabSize(float size)
{
  SetAndApply(m_TabSize, size);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TextMesh)
