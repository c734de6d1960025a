/*
 * Checks how a script asset turns its class name, namespace and assembly into a managed class, a
 * cache of message methods and a stored form. The fixture tests build scripts through Rebuilt or
 * CreateMonoScriptForClass and hold them in m_Made until TearDown. They compare cached methods by
 * pointer with what Declared finds in the game assembly. Names must be set before a rebuild, and
 * log capture must begin before the call whose messages are checked. The stored-form tests stand
 * outside the fixture: they make scripts with NewScript, never rebuild them and delete them by
 * hand.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/StoredMonoScript.h"

namespace
{
  class ScriptAsset : public LoadedScriptsTest
  {
  protected:
    // Runs after every fixture test, also after one that stopped at a failed ASSERT. A test must
    // not delete a script that is in m_Made itself, or it would be deleted twice here.
    void TearDown() override
    {
      for (MonoScript* script : m_Made)
        DeleteObject(script);
    }

    // A script asset for a class of the test game, rebuilt; the script errors
    // of the rebuild go to *errors.
    MonoScript* Rebuilt(const char* className, std::vector<std::string>* errors = nullptr)
    {
      MonoScript* script = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemDefault, kCreateObjectDefault));
      AssignInstanceId(script);
      // Recorded before the rebuild, so TearDown owns the script whatever happens next.
      m_Made.push_back(script);
      // Rebuild resolves the class from these three names, so they have to be in place before it
      // runs.
      script->SetScriptClassName(className);
      script->SetNameSpace("BrimoTests");
      script->SetAssemblyName("Game.dll");
      // Started only now, so the captured messages are those of the rebuild and not of the
      // object's creation.
      LogCapture capture;
      script->Rebuild();
      std::vector<std::string> messages = capture.Take();
      // Without an errors argument the messages are dropped. A test that expects none has to ask
      // for them and check.
      if (errors != nullptr)
        *errors = messages;
      return script;
    }

    // The lookup matches on name and parameter count, so a method that takes parameters is not
    // found with the default of 0. The result serves as the expected pointer for a cache entry.
    MonoMethod* Declared(const char* className, const char* method, int32_t parameters = 0)
    {
      return mono_class_get_method_from_name(GameClass("BrimoTests", className), method, parameters);
    }

    std::vector<MonoScript*> m_Made;
  };

  // Belongs to the caller, which must call DeleteObject. No class is resolved for it, so it suits
  // tests that read and write fields only.
  MonoScript* NewScript()
  {
    MonoScript* script = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemDefault, kCreateObjectDefault));
    AssignInstanceId(script);
    return script;
  }
}

TEST_F(ScriptAsset, StartAsACoroutineIsCalledOnlyThroughTheCoroutineEntry)
{
  std::vector<std::string> errors;
  const MonoScript* coroutine = Rebuilt("CoroutineStart", &errors);
  EXPECT_TRUE(errors.empty());
  // The cache is indexed by message constant. This stops the test before an index past the end if
  // the table came out too short.
  ASSERT_GE(coroutine->GetMethodCache().size(), size_t(kScriptMessageCount));
  // A null entry means the message is not delivered that way. With Start kept here too, a
  // coroutine would also be reachable as a plain call.
  EXPECT_EQ(nullptr, coroutine->GetMethodCache()[kScriptStart]);
  EXPECT_EQ(Declared("CoroutineStart", "Start"), coroutine->GetMethodCache()[kScriptCoroutineStart]);

  // A plain Start fills both entries with the same method. The coroutine entry therefore holds
  // Start for either kind, and the plain entry tells the two apart.
  const MonoScript* plain = Rebuilt("PlainStart");
  EXPECT_EQ(Declared("PlainStart", "Start"), plain->GetMethodCache()[kScriptStart]);
  EXPECT_EQ(Declared("PlainStart", "Start"), plain->GetMethodCache()[kScriptCoroutineStart]);
}

// Each row: class, cache entry, whether the method is kept, the one script error.
TEST_F(ScriptAsset, MessageSignaturesAreCheckedWhenTheCacheIsBuilt)
{
  struct Case
  {
    const char* className;
    int32_t entry;
    bool kept;
    const char* error;
  } cases[] = {
    {"CoroutineUpdate", kScriptUpdate, false, "Script error: Update() can not be a coroutine."},
    {"UpdateWithParameter", kScriptUpdate, false, "Script error: Update() can not take parameters."},
    {"RenderImageOneParameter", kScriptOnRenderImage, false,
     "Script error: OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored."},
    {"RenderImageWrongType", kScriptOnRenderImage, false,
     "Script error: OnRenderImage.\nThe function parameters have to be of type: RenderTexture and RenderTexture.\n"
     "The function will be ignored."},
    {"SerializeWithStream", kScriptOnSerializeNetworkView, true, nullptr},
    {"SerializeWithoutParameters", kScriptOnSerializeNetworkView, false,
     "Script error: OnSerializeNetworkView.\nThe function must have exactly 2 parameters.\nThe function will be ignored."},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> errors;
    const MonoScript* script = Rebuilt(c.className, &errors);
    // A rejected method does not spoil its class, which still counts as a MonoBehaviour. The
    // assertion also guards the index below, because a class that is not resolved has an empty
    // cache.
    ASSERT_EQ(kScriptTypeMonoBehaviour, script->GetScriptType()) << c.className;
    EXPECT_EQ(c.kept, script->GetMethodCache()[c.entry] != nullptr) << c.className;
    // A null error stands for a silent rebuild. The row has to end here, as the comparison further
    // down needs a real string.
    if (c.error == nullptr)
    {
      EXPECT_TRUE(errors.empty()) << c.className << ": " << (errors.empty() ? "" : errors[0]);
      continue;
    }
    // Exactly one message per rejected method. The assertion also keeps errors[0] valid.
    ASSERT_EQ(1u, errors.size()) << c.className;
    EXPECT_EQ(c.error, errors[0]);
  }
}

TEST_F(ScriptAsset, ADerivedMethodHidesTheBaseOneOfItsName)
{
  // InheritsUpdate is expected to hold the very method found on BaseUpdater, so the cache is
  // filled from base classes as well.
  const MonoScript* inherits = Rebuilt("InheritsUpdate");
  EXPECT_EQ(Declared("BaseUpdater", "Update"), inherits->GetMethodCache()[kScriptUpdate]);
  const MonoScript* hides = Rebuilt("HidesUpdate");
  EXPECT_EQ(Declared("HidesUpdate", "Update"), hides->GetMethodCache()[kScriptUpdate]);
  // One entry under this name: the derived method is not listed beside another Update from a base
  // class.
  EXPECT_EQ(1u, hides->GetMethodsByName().count("Update"));
  // The walk stops at the engine's MonoBehaviour: none of its methods are listed.
  EXPECT_EQ(0u, hides->GetMethodsByName().count("Invoke"));
}

TEST_F(ScriptAsset, ClassesThatCannotBeScriptsLeaveNoTables)
{
  // The flag resolved covers two results that must agree: a class pointer and a filled method
  // cache. The row named ScriptAsset means the managed class in the game assembly, not this C++
  // fixture.
  struct Case
  {
    const char* className;
    int32_t type;
    bool resolved;
  } cases[] = {
    {"NoSuchScript", kScriptTypeClassNotFound, false},
    {"AbstractScript", kScriptTypeClassIsAbstract, false},
    {"PlainClass", kScriptTypeNeither, false},
    {"ScriptAsset", kScriptTypeScriptableObject, true},
    {"Thrower", kScriptTypeMonoBehaviour, true},
  };
  for (const Case& c : cases)
  {
    const MonoScript* script = Rebuilt(c.className);
    EXPECT_EQ(c.type, script->GetScriptType()) << c.className;
    // The three unresolved types differ only in the reason they report. For each of them the class
    // pointer is null and the cache is empty, so callers can test either one.
    EXPECT_EQ(c.resolved, script->GetClass() != nullptr) << c.className;
    EXPECT_EQ(c.resolved, !script->GetMethodCache().empty()) << c.className;
  }
}

// Calls the check directly on single methods, without building a script. A message that carries an
// int accepts an int, an object or no parameter but refuses a float, while one that carries a
// managed object accepts the float.
TEST_F(ScriptAsset, TheRegisteredMessageRule)
{
  struct Case
  {
    // What the message carries. Besides the named kinds it can be a plain number such as 4, for
    // which the error names the class Transform.
    int32_t parameterKind;
    const char* method;
    // The count Declared searches with. It must equal the managed method's own count, or the
    // lookup returns null and the test stops.
    int32_t parameters;
    // Only the part after the common start "Script error: OnProbe"; null means the method is
    // accepted without a message.
    const char* error;
  } cases[] = {
    {kMessageParameterInt, "TakesInt", 1, nullptr},
    {kMessageParameterInt, "TakesObject", 1, nullptr},
    {kMessageParameterInt, "TakesNothing", 0, nullptr},
    {kMessageParameterInt, "TakesFloat", 1, "\nThis message parameter has to be of type: \nThe message will be ignored."},
    {kMessageParameterFloat, "TakesFloat", 1, nullptr},
    {kMessageParameterManagedObject, "TakesFloat", 1, nullptr},
    {kMessageParameterCollision, "TakesInt", 1, "\nThis message parameter has to be of type: Collision\nThe message will be ignored."},
    {kMessageNoParameter, "TakesInt", 1, "\nThe message may not have any parameters.\nThe message will be ignored."},
    {kMessageParameterInt, "TakesTwo", 2, "\nThe message must have 0 or 1 parameters.\nThe message will be ignored."},
    {4, "TakesInt", 1, "\nThis message parameter has to be of type: Transform\nThe message will be ignored."},
  };
  for (const Case& c : cases)
  {
    const MessageIdentifier message(MessageIdentifier::kUnfiled, "OnProbe", kMessageSendToScripts, c.parameterKind);
    MonoMethod* method = Declared("MessageReceivers", c.method, c.parameters);
    ASSERT_NE(nullptr, method) << c.method;
    LogCapture capture;
    // The return value and the log have to agree: true with no message, false with exactly one.
    EXPECT_EQ(c.error == nullptr, IsValidScriptMessageMethod(message, method, 0)) << c.method << " " << c.parameterKind;
    const std::vector<std::string> errors = capture.Take();
    if (c.error == nullptr)
    {
      EXPECT_TRUE(errors.empty()) << c.method;
      continue;
    }
    ASSERT_EQ(1u, errors.size()) << c.method;
    EXPECT_EQ(std::string("Script error: OnProbe") + c.error, errors[0]);
  }
}

TEST_F(ScriptAsset, ScriptClassesMapToTheEngineClassTheyStandFor)
{
  // A MonoBehaviour class and a ScriptableObject class give the same id, 114, so the id alone does
  // not tell them apart. The answer -1 covers both a class with no engine counterpart and a null
  // class.
  EXPECT_EQ(114, ScriptClassToClassId(GameClass("BrimoTests", "Thrower")));
  EXPECT_EQ(114, ScriptClassToClassId(GameClass("BrimoTests", "ScriptAsset")));
  EXPECT_EQ(-1, ScriptClassToClassId(GameClass("BrimoTests", "PlainClass")));
  EXPECT_EQ(28, ScriptClassToClassId(m_Manager->FindEngineClass("Texture2D", false)));
  EXPECT_EQ(-1, ScriptClassToClassId(nullptr));
}

TEST_F(ScriptAsset, AScriptMadeForAClassIsRegisteredAndFoundThroughTheGameObjectHooks)
{
  MonoClass* klass = GameClass("BrimoTests", "PlainStart");
  MonoScript* script = CreateMonoScriptForClass(klass);
  ASSERT_NE(nullptr, script);
  // Added only after the null check, so TearDown never meets a null entry.
  m_Made.push_back(script);
  EXPECT_EQ("PlainStart", script->GetScriptClassName());
  EXPECT_EQ("BrimoTests.PlainStart", script->GetScriptFullClassName());
  // Only the start of the assembly name is fixed; find returns 0 when the name begins with this
  // text.
  EXPECT_EQ(0u, script->GetAssemblyName().find("BrimoTestGame")) << script->GetAssemblyName();
  EXPECT_EQ(klass, script->GetClass());
  EXPECT_EQ(1u, m_Manager->GetScripts().count(PPtr<MonoScript>(script)));

  const GameObjectScriptingHooks& hooks = GetGameObjectScriptingHooks();
  // The hooks are function pointers, so this one is checked before it is called.
  ASSERT_NE(nullptr, hooks.findScriptByClassName);
  EXPECT_EQ(script, hooks.findScriptByClassName("PlainStart"));
  EXPECT_EQ(script, hooks.findScriptForClass(reinterpret_cast<ScriptingClassPtr>(klass)));
  EXPECT_STREQ("BrimoTests.PlainStart", hooks.getScriptFullClassName(script));
  EXPECT_EQ(kScriptClassOk, hooks.getScriptClassState(script));
  // A script whose class is not found is reported through the hook as a name mismatch, not as a
  // state of its own.
  EXPECT_EQ(kScriptClassNameMismatch, hooks.getScriptClassState(Rebuilt("NoSuchScript")));
}

// Adding by script name reaches the script and its class state: an abstract
// class is refused for what it is, not as an unknown class.
TEST_F(ScriptAsset, AddingAComponentByScriptNameFindsTheScript)
{
  MonoScript* script = CreateMonoScriptForClass(GameClass("BrimoTests", "AbstractScript"));
  ASSERT_NE(nullptr, script);
  m_Made.push_back(script);
  script->SetName("AbstractScript");
  GameObject& gameObject = CreateGameObject("Holder", nullptr);
  struct Case
  {
    const char* name;
    const char* error;
  } cases[] = {
    {"AbstractScript", "Can't add script behaviour AbstractScript. The script class can't be abstract!"},
    {"NotAScriptAtAll", "Can't add component because class 'NotAScriptAtAll' doesn't exist!"},
  };
  for (const Case& c : cases)
  {
    LabeledString error;
    // Both rows add nothing and return null; only the error text separates a script that was found
    // but refused from a name that matches nothing.
    EXPECT_EQ(nullptr, AddComponentByName(gameObject, c.name, &error));
    EXPECT_EQ(c.error, error);
  }
  // The game object is not in m_Made, so it has to be destroyed here.
  DestroyGameObjectHierarchy(gameObject);
}

TEST(ScriptAssetStoredForm, VersionFourBytesAndTree)
{
  MonoScript* script = NewScript();
  script->SetName("S");
  script->SetExecutionOrder(-2);
  script->SetScriptClassName("Ab");
  script->SetAssemblyName("G.dll");
  // m_PropertiesHash and m_IsEditorScript are stored only: set them through a read.
  const std::vector<uint8_t> expected = {
    0x01, 0, 0, 0, 'S', 0, 0, 0,                     // m_Name, padded
    0xFE, 0xFF, 0xFF, 0xFF,                          // m_ExecutionOrder -2
    0x04, 0x03, 0x02, 0x01,                          // m_PropertiesHash
    0x02, 0, 0, 0, 'A', 'b', 0, 0,                   // m_ClassName, padded
    0x00, 0, 0, 0,                                   // m_Namespace
    0x05, 0, 0, 0, 'G', '.', 'd', 'l', 'l', 0, 0, 0, // m_AssemblyName, padded
    0x01};                                           // m_IsEditorScript, no padding
  // The bytes go through this second script: reading must use up all 41 of them, and writing the
  // result back must give the same 41. The first script serves only for the type tree.
  MonoScript* read = NewScript();
  EXPECT_EQ(expected.size(), ReadStream<StreamReadTransfer>(expected, *read));
  EXPECT_EQ(0x01020304u, read->GetPropertiesHash());
  EXPECT_TRUE(read->IsEditorScript());
  EXPECT_EQ(-2, read->GetExecutionOrder());
  EXPECT_EQ("Ab", read->GetScriptClassName());
  EXPECT_EQ("", read->GetNameSpace());
  EXPECT_EQ("G.dll", read->GetAssemblyName());
  EXPECT_STREQ("S", read->GetName());
  EXPECT_EQ(expected, WriteStream<StreamWriteTransfer>(*read));

  const TypeTree tree = GenerateTree(*script);
  EXPECT_EQ("MonoScript", tree.typeName);
  EXPECT_EQ(4, tree.version);
  struct Field
  {
    const char* name;
    const char* type;
    TransferMetaFlags flags;
  } fields[] = {
    {"m_ExecutionOrder", "SInt32", 0x10}, {"m_PropertiesHash", "UInt32", 0x10}, {"m_ClassName", "string", 0x10},
    {"m_Namespace", "string", 0x10},      {"m_AssemblyName", "string", 0x10},   {"m_IsEditorScript", "bool", 0x1},
  };
  for (const Field& f : fields)
  {
    const TypeTree* node = FindTypeTreeNodeByPath(tree, f.name);
    ASSERT_NE(nullptr, node) << f.name;
    EXPECT_EQ(f.type, node->typeName) << f.name;
    // Other flag bits are masked out, so a node may carry more. The first five fields must have
    // 0x10 and not 0x1, the bool the reverse.
    EXPECT_EQ(f.flags, node->metaFlags & (0x10 | kMetaPlainData)) << f.name;
  }
  // Agrees with the byte form above, where the data ends right after the bool's single byte.
  EXPECT_EQ(0u, FindTypeTreeNodeByPath(tree, "m_IsEditorScript")->metaFlags & kMetaAlignAfter);
  DeleteObject(script);
  DeleteObject(read);
}

TEST(ScriptAssetStoredForm, VersionOneIdentifiersBecomeAssemblyAndNamespace)
{
  // The two engine identifiers set both assembly and namespace. Another identifier such as "Game
  // Scripts" becomes "Assembly - Game Scripts.dll" and leaves the stored namespace alone.
  struct Case
  {
    const char* identifier;
    const char* assembly;
    const char* nameSpace;
  } cases[] = {
    {"Brimo Engine Special", "BrimoEngine.dll", "BrimoEngine"},
    {"Brimo Editor Special", "BrimoEditor.dll", "BrimoEditor"},
    {"Game Scripts", "Assembly - Game Scripts.dll", "Kept"},
  };
  for (const Case& c : cases)
  {
    // Only the identifier is set per row. The class name, order 7 and editor flag expected below
    // come from the defaults of the stored form, and show that the other fields survive the
    // conversion.
    StoredMonoScriptVersion1 stored;
    stored.m_AssemblyIdentifier = c.identifier;
    MonoScript* script = NewScript();
    SafeReadAs(stored, *script);
    EXPECT_EQ(c.assembly, script->GetAssemblyName()) << c.identifier;
    EXPECT_EQ(c.nameSpace, script->GetNameSpace()) << c.identifier;
    EXPECT_EQ("Mover", script->GetScriptClassName());
    EXPECT_EQ(7, script->GetExecutionOrder());
    EXPECT_TRUE(script->IsEditorScript());
    // Each row makes its own script, so nothing carries over from the row before.
    DeleteObject(script);
  }
}
