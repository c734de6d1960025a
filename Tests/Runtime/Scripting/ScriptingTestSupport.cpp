/*
 * Prepares a process in which C# test scripts can run against the engine, and gives tests the
 * steps to load and call them. A global gtest environment registers the engine's classes before
 * the first test. A test then starts the script runtime, fills a temporary Managed folder, lists
 * its assemblies in a manager and reloads them, after which static C# methods can be invoked by
 * name. The current directory and the log file belong to the whole process, so the helpers that
 * change them are scoped objects that undo the change when they end.
 */
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Runtime/python/TextAsset.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Filters/Particles/LegacyParticleClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Runtime/Video/MovieTexture.h"
#include "Runtime/Export/InstallBindings.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/NavMesh/NavMeshClasses.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Mono/MonoTestRuntime.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/TestBuildDir.h"

// Declared by hand here; StartScriptingRuntime calls both once the runtime has loaded.
void RegisterInternalCalls_TestBindings();
void RegisterInternalCalls_BindingFixtures();

namespace
{
  std::string BuildDir() { return TestBuildDir(); }

  // There is no TearDown, so what SetUp registers stays in place for the tests that follow.
  class ScriptingClassesEnvironment : public testing::Environment
  {
  public:
    // Keeps a fixed order: bindings and class implementations are provided first, then the classes
    // are registered, then the class system starts, and the manager slots get their class ids
    // last. A new implementation belongs above RegisterAllClasses.
    void SetUp() override
    {
      // The engine API, as the player's start-up installs it.
      InstallEngineBindings();
      ProvideCameraClassImplementations();
      // The input bindings read the input manager.
      ProvideShellClassImplementations();
      // Bundles and resources hold text assets in the bundle tests.
      ProvideTextAssetClassImplementations();
      ProvideAssetBundleClassImplementations();
      // Scripts query the navigation mesh and steer its agents.
      ProvideNavMeshClassImplementations();
      // Scripts read and write the network manager's settings.
      ProvideNetworkClassImplementations();
      // Scripts pack textures into atlases and play movies.
      ProvideTextureClassImplementations();
      ProvideVideoClassImplementations();
      // Cameras take replacement shaders.
      ProvideShaderClassImplementations();
      // Scripts read fonts' materials and names.
      ProvideClassImplementation(Font::kClassID, MakeClassImplementation<Font>(&ProduceObject<Font>));
      // Scripts set the text meshes' text and layout.
      ProvideClassImplementation(TextMesh::kClassID, MakeClassImplementation<TextMesh>(&ProduceObject<TextMesh>));
      // Scripts drive joints over the physics manager.
      ProvideDynamicsClassImplementations();
      // Scripts make terrain data, own terrain renderers and set terrain colliders.
      ProvideTerrainClassImplementations();
      // Scripts play particle systems and read and write their particles.
      ProvideParticleSystemClassImplementations();
      // Scripts drive legacy emitters, animators and particle renderers.
      ProvideLegacyParticleClassImplementations();
      // Scripts add sources and their filters.
      ProvideAudioClassImplementations();
      // Clips are sampled onto hierarchies with mesh renderers (meshes
      // themselves stay unknown, as the bundle tests expect).
      ProvideAnimationClassImplementations();
      // Renderer gets no producer function, unlike the concrete renderers below; only its
      // class-wide initialize and cleanup functions are supplied.
      ProvideClassImplementation(Renderer::kClassID,
                                 MakeClassImplementation<Renderer>(nullptr, &Renderer::InitializeClass, &Renderer::CleanupClass));
      ProvideClassImplementation(MeshRenderer::kClassID, MakeClassImplementation<MeshRenderer>(&ProduceObject<MeshRenderer>));
      // Scripts give filters their meshes and set up line and trail renderers.
      ProvideClassImplementation(MeshFilter::kClassID,
                                 MakeClassImplementation<MeshFilter>(&ProduceObject<MeshFilter>, &MeshFilter::InitializeClass,
                                                                     &MeshFilter::CleanupClass));
      ProvideClassImplementation(LineRenderer::kClassID, MakeClassImplementation<LineRenderer>(
                                                           &ProduceObject<LineRenderer>, &LineRenderer::InitializeClass));
      ProvideClassImplementation(TrailRenderer::kClassID, MakeClassImplementation<TrailRenderer>(
                                                            &ProduceObject<TrailRenderer>, &TrailRenderer::InitializeClass));
      // Skinned cloths hang from skinned renderers.
      ProvideClassImplementation(SkinnedMeshRenderer::kClassID,
                                 MakeClassImplementation<SkinnedMeshRenderer>(&ProduceObject<SkinnedMeshRenderer>,
                                                                              &SkinnedMeshRenderer::InitializeClass,
                                                                              &SkinnedMeshRenderer::CleanupClass));
      RegisterAllClasses();
      RegisterScriptingClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
    }
  };
  // Static initialization adds the environment before main runs the tests. gtest takes ownership
  // of the object, so nothing here may delete it.
  testing::Environment* const gScriptingClasses = testing::AddGlobalTestEnvironment(new ScriptingClassesEnvironment);

  // Opens in binary mode so that assembly bytes arrive unchanged. A file that can't be opened
  // gives an empty string, not an error.
  std::string ReadAll(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
}

std::string BuiltEngineAssembly()
{
  return BuildDir() + "/Managed/BrimoEngine.dll";
}

std::string BuiltTestGameAssembly()
{
  return BuildDir() + "/Tests/Managed/BrimoTestGame.dll";
}

std::string BuiltTestGameSymbols()
{
  return BuildDir() + "/Tests/Managed/BrimoTestGame.dll.mdb";
}

// The previous directory is saved in the initializer list, before the body moves the process into
// the new folder.
ManagedDataFolder::ManagedDataFolder() : m_PreviousDirectory(GetCurrentDirectory())
{
  // EXPECT, because gtest's ASSERT macros return from the function and can't be used in a
  // constructor.
  EXPECT_EQ(0, system(("mkdir -p '" + std::string(m_Folder.Child("Managed").c_str()) + "'").c_str()));
  SetCurrentDirectory(m_Folder.Path());
}

// Members are destroyed after this body, so the process has already left the folder when m_Folder
// goes.
ManagedDataFolder::~ManagedDataFolder()
{
  SetCurrentDirectory(m_PreviousDirectory);
}

void ManagedDataFolder::AddAssembly(const std::string& source, const std::string& name)
{
  AddFile(name, ReadAll(source));
}

void ManagedDataFolder::AddTestGame()
{
  // Mono looks for symbols under the assembly's full file name plus ".mdb", so both files have to
  // be renamed together.
  AddAssembly(BuiltTestGameAssembly(), "Game.dll");
  AddAssembly(BuiltTestGameSymbols(), "Game.dll.mdb");
}

// Opening the stream truncates, so adding a name a second time replaces the earlier file.
void ManagedDataFolder::AddFile(const std::string& name, const std::string& bytes)
{
  std::ofstream out(std::string(m_Folder.Child("Managed").c_str()) + "/" + name, std::ios::binary);
  out << bytes;
  EXPECT_TRUE(out.good()) << name;
}

// The process id keeps test programs running side by side apart. Within one process the path is
// the same each time, so captures must follow one another and not overlap.
LogFileCapture::LogFileCapture()
  : m_Path(testing::TempDir() + "brimo_scripting_log_" + std::to_string(getpid()) + ".txt"), m_Finished(false)
{
  // Removes a file that an earlier process with the same id may have left, so the text read back
  // comes from this capture.
  unlink(m_Path.c_str());
  InitLogFilePath(m_Path.c_str());
  RedirectStdOutToLogFile();
}

LogFileCapture::~LogFileCapture()
{
  Finish();
}

std::string LogFileCapture::Finish()
{
  // Only the first call returns the text. Later ones, including the destructor's, give an empty
  // string, so a caller must keep the first result.
  if (m_Finished)
    return std::string();
  m_Finished = true;
  // The log is closed before it is read, and the file is deleted once its text is in memory.
  CloseLogFile();
  InitLogFilePath("");
  std::string text = ReadAll(m_Path);
  unlink(m_Path.c_str());
  return text;
}

ScopedMonoManager::ScopedMonoManager()
  : m_Manager(static_cast<MonoManager*>(CreateObjectOfClass(MonoManager::kClassID, 0, kMemDefault, kCreateObjectDefault)))
{
}

ScopedMonoManager::~ScopedMonoManager()
{
  // The factory's result is checked only here; the * and -> operators use the pointer as it is.
  if (m_Manager != nullptr)
    DeleteObject(m_Manager);
}

bool StartScriptingRuntime()
{
  // The static's initializer runs once per process, so the internal calls are registered once. A
  // failed start is remembered too: later calls return false without trying again.
  static const bool started = [] {
    if (!StartRuntimeOnce().loaded)
      return false;
    RegisterInternalCalls_TestBindings();
    RegisterInternalCalls_BindingFixtures();
    return true;
  }();
  return started;
}

// Problems come back as marker texts and don't fail the test here; the caller's comparison does
// that. A null class counts as a missing method. As mono_runtime_invoke requires, args holds
// pointers to value-type arguments but the object pointers themselves for reference types.
std::string CallStaticString(MonoClass* klass, const char* method, void** args, int32_t argCount)
{
  MonoMethod* target = klass != nullptr ? mono_class_get_method_from_name(klass, method, argCount) : nullptr;
  if (target == nullptr)
    return "<no method>";
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(target, nullptr, args, &exception);
  if (exception != nullptr)
    return "<exception>";
  if (result == nullptr)
    return "<null>";
  // Mono allocates the UTF-8 buffer for the caller, so it is copied into value and then released
  // with g_free.
  char* text = mono_string_to_utf8(reinterpret_cast<MonoString*>(result));
  std::string value(text != nullptr ? text : "");
  g_free(text);
  return value;
}

MonoObject* CallStaticObject(MonoClass* klass, const char* method, void** args, int32_t argCount)
{
  MonoMethod* target = klass != nullptr ? mono_class_get_method_from_name(klass, method, argCount) : nullptr;
  // ASSERT works only in functions returning void, hence EXPECT followed by an explicit return.
  EXPECT_NE(nullptr, target) << method;
  if (target == nullptr)
    return nullptr;
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(target, nullptr, args, &exception);
  EXPECT_EQ(nullptr, exception) << method;
  return exception == nullptr ? result : nullptr;
}

int32_t ReloadEngineAndGame(ManagedDataFolder& folder, MonoManager& manager, bool withGame, std::string* log)
{
  folder.AddAssembly(BuiltEngineAssembly(), "BrimoEngine.dll");
  if (withGame)
  {
    folder.AddTestGame();
    // The middle entry keeps Game.dll at index 2: BrimoEngine.dll is 0 and the blank name is 1.
    ReadAssemblyNames(manager, {"BrimoEngine.dll", "", "Game.dll"});
  }
  else
  {
    ReadAssemblyNames(manager, {"BrimoEngine.dll", ""});
  }
  // Capturing starts after the files and the list are ready, so the log holds the reload's output
  // alone.
  LogFileCapture capture;
  const int32_t result = manager.ReloadAssembly(manager.GetAvailableAssemblyMask());
  // Finished by hand, since the destructor would throw the text away.
  const std::string text = capture.Finish();
  if (log != nullptr)
    *log = text;
  return result;
}

// Each search resumes behind the last match: "aa" in "aaaa" is found at 0 and 2, which gives 2.
// The part must have at least one character, or the search would never advance.
size_t CountOccurrences(const std::string& text, const std::string& part)
{
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

void LoadedScriptsTest::SetUp()
{
  // A failed ASSERT leaves only this function, so a derived SetUp has to check HasFatalFailure
  // before it uses the manager.
  ASSERT_TRUE(StartScriptingRuntime());
  std::string log;
  ASSERT_EQ(0, ReloadEngineAndGame(m_Folder, *m_Manager, true, &log)) << log;
}

MonoClass* LoadedScriptsTest::GameClass(const char* nameSpace, const char* className) const
{
  // The manager takes the class name before the namespace, the reverse of this method's order.
  return m_Manager->GetMonoClassInAssembly(className, nameSpace, "Game.dll");
}

void ReadStoredMonoManager(StoredMonoManager& stored, MonoManager& manager)
{
  SafeReadAs(stored, manager);
}

void ReadAssemblyNames(MonoManager& manager, std::initializer_list<const char*> names)
{
  // Keeps the default version 2, so no custom assembly set is written; the script set goes into
  // the stream empty.
  StoredMonoManager stored;
  for (const char* name : names)
    stored.m_AssemblyNames.push_back(name);
  ReadStoredMonoManager(stored, manager);
}
