// The font bindings as scripts see them: the material read and written as
// stored, the names (refused on a font that is not dynamic), characters
// looked up at the font's own size and style, and a null font.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Passes a natively built font, and then a null one, to script methods that read and write its
// bindings and answer in text. The test checks that text, the log and the font's own material.
// SetUp finds the fixture class once the base has loaded the scripts, and Call hands the arguments
// on to it.
class FontBindings : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "FontFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(FontBindings, MaterialNamesAndCharacters)
{
  Font* font = static_cast<Font*>(ProduceObject<Font>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(font);
  Font::Settings settings;
  settings.gridFont = false;
  font->SetSettings(settings);
  CharacterInfo glyph;
  glyph.index = 'A';
  glyph.width = 7.0f;
  font->SetCharacterRects(&glyph, 1);
  // Comes after the settings and the character rectangles, so the font is finished with its one
  // glyph, 'A', in place.
  font->PostLoad(kPostLoadCreated);
  Material* material = static_cast<Material*>(ProduceObject<Material>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(material);

  EXPECT_EQ("no material||True False", Call("Read", {ObjectToScriptObject(font)}));
  // Starts after the plain read, so what it holds comes from the write.
  LogCapture log;
  MonoArray* names = StringVectorToScriptArray({LabeledString("DejaVu Sans")});
  // The material is taken while the names are refused: the part between the bars stays empty, as
  // in the read before.
  EXPECT_EQ("material||True False", Call("Write", {ObjectToScriptObject(font), ObjectToScriptObject(material), names}));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Font.names can only be set for dynamic fonts."));
  EXPECT_EQ(material->GetInstanceID(), font->GetMaterial().GetInstanceID());
  EXPECT_EQ("raised", Call("Read", {nullptr}));
  // Both objects were produced by hand and belong to no GameObject, so the test deletes them.
  DeleteObject(material);
  DeleteObject(font);
}
