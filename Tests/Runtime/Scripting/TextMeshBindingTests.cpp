// The text mesh bindings as scripts see them: every property read and
// written, setters of the current value that lay nothing out, and a null
// text mesh.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
// Needs no helpers for assets: the test makes its font and object natively and removes them
// itself.
class TextMeshBindings : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "TextMeshFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(TextMeshBindings, PropertiesAndSettersOfTheSameValue)
{
  Font* font = static_cast<Font*>(ProduceObject<Font>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(font);
  Font::Settings settings;
  settings.gridFont = false;
  settings.lineSpacing = 10.0f;
  font->SetSettings(settings);
  CharacterInfo glyphs[3];
  // Three glyphs, for 'A', 'B' and 'C', cover every visible character of the text the script
  // writes.
  for (int32_t i = 0; i < 3; ++i)
  {
    glyphs[i].index = 'A' + i;
    glyphs[i].width = 5.0f;
    glyphs[i].vert = Rectf(0.0f, 0.0f, 4.0f, -8.0f);
  }
  font->SetCharacterRects(glyphs, 3);
  // PostLoad comes after the settings and glyph rectangles are in place, and before a text mesh
  // uses the font.
  font->PostLoad(kPostLoadCreated);
  // The text mesh's own mesh is laid out in the player's vertex layouts.
  InitVertexStreamLayouts();
  GameObject& object = CreateGameObject("Text", "Transform", "TextMesh", nullptr);
  TextMesh& text = *static_cast<TextMesh*>(FindComponentOfClass(object, TextMesh::kClassID));
  MonoObject* wrapper = ObjectToScriptObject(&text);

  EXPECT_EQ("|no font|0 Normal 0 Left UpperLeft 1 1 4", Call("Read", {wrapper}));
  EXPECT_EQ("AB\nC|font|0 Normal 0.5 Center MiddleCenter 2 1.5 8", Call("Write", {wrapper, ObjectToScriptObject(font)}));
  // The text "AB\nC" has four characters and the mesh four vertices for each, 4 * 4 = 16, so the
  // newline takes a quad too.
  EXPECT_EQ(16u, text.GetMesh()->GetVertexCount());
  // The count is taken after the writes above have been laid out. Writing the same values again
  // must leave it as it is, which shows that the setters compare before they rebuild.
  const uint32_t rebuilds = text.GetRebuildCount();
  Call("WriteSame", {wrapper});
  EXPECT_EQ(rebuilds, text.GetRebuildCount());
  EXPECT_EQ("raised", Call("Read", {nullptr}));
  // The object goes before the font, because its text mesh still refers to it.
  DestroyObjectImmediate(&object);
  DeleteObject(font);
}
