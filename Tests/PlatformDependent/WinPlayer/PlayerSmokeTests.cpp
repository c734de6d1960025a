// Runs the built player. Each test lays out its own player folder (a copy of
// the executable and a data folder that links the sample's runtime), so runs
// in parallel never share a log file.
#include "Platform/Win32/Registry.h"
#include "PlatformDependent/WinPlayer/PlayerClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Platform/ProceduralKit/ProceduralPackage.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/GoldenImage.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/NavRecastFiles.h"
#include "Tests/Support/NavTileFixtures.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestBuildDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
constexpr int32_t kPatienceMs = 60000;

std::string BuildDir() { return TestBuildDir(); }

class PlayerSmoke : public testing::Test
{
protected:
  void SetUp() override
  {
    m_Player = std::string(m_Folder.Path()) + "/BrimoPlayer";
    fs::copy_file(BuildDir() + "/BrimoPlayer", m_Player);
    // The platform stand-ins ship beside the player.
    fs::copy_file(BuildDir() + "/libbrimo_d3d9.so", std::string(m_Folder.Path()) + "/libbrimo_d3d9.so");
    fs::copy_file(BuildDir() + "/libbrimo_d3d11.so", std::string(m_Folder.Path()) + "/libbrimo_d3d11.so");
  }
  // A data folder around a mainData of default global managers from the
  // build's data tool, leaving out the slots given; options go to the tool.
  // A game assembly, when given, goes into Managed beside the sample's.
  void MakeDataFolder(const std::vector<std::string>& leftOutSlots = {}, const std::vector<std::string>& options = {},
                      const std::string& gameAssembly = "")
  {
    m_Data = std::string(m_Folder.Path()) + "/BrimoPlayer_Data";
    fs::create_directory(m_Data);
    std::vector<std::string> tool{BuildDir() + "/Tools/BrimoMakeMainData", m_Data + "/mainData"};
    for (const std::string& slot : leftOutSlots)
    {
      tool.push_back("--without");
      tool.push_back(slot);
    }
    tool.insert(tool.end(), options.begin(), options.end());
    ChildProcess writer(tool, {}, Path("tool.txt"));
    ASSERT_EQ(0, writer.Wait(kPatienceMs)) << ReadWholeFile(Path("tool.txt"));
    LinkRuntime(gameAssembly);
  }
  // The data folder's Managed and Mono, linked from the sample's, beside a
  // mainData written by the caller.
  void LinkRuntime(const std::string& gameAssembly = "")
  {
    m_Data = std::string(m_Folder.Path()) + "/BrimoPlayer_Data";
    fs::create_directories(m_Data);
    std::string sample = BuildDir() + "/BrimoPlayer_Data";
    if (!gameAssembly.empty())
    {
      // The sample's assemblies one by one, so the game's can join them.
      fs::create_directory(m_Data + "/Managed");
      for (const fs::directory_entry& entry : fs::directory_iterator(fs::canonical(sample + "/Managed")))
        fs::create_symlink(entry.path(), m_Data + "/Managed/" + entry.path().filename().string());
      fs::copy_file(gameAssembly, m_Data + "/Managed/" + fs::path(gameAssembly).filename().string());
    }
    else
      fs::create_directory_symlink(fs::canonical(sample + "/Managed"), m_Data + "/Managed");
    fs::create_directory_symlink(fs::canonical(sample + "/Mono"), m_Data + "/Mono");
  }
  std::string Path(const char* name) const { return std::string(m_Folder.Path()) + "/" + name; }
  // A scratch registry (the folder "registry") whose stored screen
  // preference is a window of width x height; its path, for BRIMO_REGISTRY_ROOT.
  std::string RegistryWithWindowSize(DWORD width, DWORD height)
  {
    const std::string registry = Path("registry");
    fs::create_directory(registry);
    SetRegistryRootFolder(registry);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brimo\\Brimo Sample", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    {
      ADD_FAILURE() << "cannot make the player's preference key";
      SetRegistryRootFolder("");
      return registry;
    }
    const std::pair<const char*, DWORD> stored[] = {
      {"Screenmanager Resolution Width", width}, {"Screenmanager Resolution Height", height}, {"Screenmanager Is Fullscreen mode", 0}};
    for (const auto& [name, value] : stored)
      EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, PlayerPrefsValueName(name).c_str(), 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&value), sizeof(value)));
    RegCloseKey(key);
    SetRegistryRootFolder("");
    return registry;
  }
#ifdef BRIMO_XDOTOOL
  // xdotool's exit code; what it said goes to xdotool.txt.
  int32_t Xdotool(std::vector<std::string> args) const
  {
    args.insert(args.begin(), BRIMO_XDOTOOL);
    ChildProcess tool(args, {}, Path("xdotool.txt"));
    return tool.Wait(kPatienceMs);
  }
#endif
  // Starts the player, waits until it runs its loop, closes it with the signal.
  int32_t RunUntilClosed(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& watchedLog, int32_t signal = SIGINT)
  {
    args.insert(args.begin(), m_Player);
    ChildProcess player(args, env, Path("stdout.txt"));
    EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(watchedLog).find("Initialize engine version") != std::string::npos; }, kPatienceMs))
        << ReadWholeFile(Path("stdout.txt"));
    player.Signal(signal);
    return player.Wait(kPatienceMs);
  }

  // The data tool's two levels with the LevelProbe script (and the tool
  // options given); runs the player until the second level's script starts,
  // closes it and returns its log.
  std::string RunTwoLevelsWithTheProbe(const std::vector<std::string>& options = {})
  {
    std::vector<std::string> tool{"--levels", "--script", "LevelProbe.dll"};
    tool.insert(tool.end(), options.begin(), options.end());
    MakeDataFolder({}, tool, BuildDir() + "/Tests/Managed/LevelProbe.dll");
    const std::string log = Path("player.log");
    ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
    EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("LevelProbe Start Second") != std::string::npos; },
                                 kPatienceMs))
      << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
    player.Signal(SIGINT);
    EXPECT_EQ(0, player.Wait(kPatienceMs));
    return ReadWholeFile(log);
  }

  TemporaryFolder m_Folder;
  std::string m_Player;
  std::string m_Data;
};
}

TEST_F(PlayerSmoke, WithoutDataFolderEndsWithExitCodeOneAndSaysWhy)
{
  for (const char* option : {"-no-dialogs", "-batchmode"})
  {
    ChildProcess player({m_Player, option}, {"DISPLAY"}, Path("stdout.txt"));
    EXPECT_EQ(1, player.Wait(kPatienceMs)) << option;
    std::string output = ReadWholeFile(Path("stdout.txt"));
    EXPECT_NE(std::string::npos, output.find("There should be 'BrimoPlayer_Data'\r\nfolder next to the executable")) << output;
    EXPECT_NE(std::string::npos, output.find("Data folder not found")) << output;
  }
  // A "Data" folder without mainData is no data folder either.
  fs::create_directory(Path("Data"));
  ChildProcess player({m_Player, "-no-dialogs"}, {"DISPLAY"}, Path("stdout.txt"));
  EXPECT_EQ(1, player.Wait(kPatienceMs));
}

TEST_F(PlayerSmoke, BatchModeLoadsTheRuntimeRunsAndClosesOnASignal)
{
  MakeDataFolder();
  std::string log = Path("player.log");
  std::ofstream(log) << "left over from an earlier run\n";
  EXPECT_EQ(0, RunUntilClosed({"-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, log));

  std::string text = ReadWholeFile(log);
  EXPECT_EQ(std::string::npos, text.find("left over")) << "the log file starts afresh";
  // What comes before the player settings load goes to standard output.
  const std::string early = ReadWholeFile(Path("stdout.txt"));
  EXPECT_NE(std::string::npos, early.find("Mono path[0] = '" + m_Data + "/Managed'")) << early;
  EXPECT_NE(std::string::npos, early.find("Mono path[1] = '" + m_Data + "/Mono'")) << early;
  // Entries are the message, a line with one space, the file and line, and an empty line.
  EXPECT_TRUE(std::regex_search(text, std::regex("Close requested by a signal\n \n\\(Filename: [^\n]*CloseSignal\\.cpp Line: [0-9]+\\)\n\n"))) << text;
  EXPECT_FALSE(fs::exists(m_Data + "/output_log.txt"));
  // Batch mode draws with the null device.
  const std::string all = early + text;
  const size_t forcing = all.find("Forcing GfxDevice: 4\n");
  EXPECT_NE(std::string::npos, forcing) << all;
  EXPECT_NE(std::string::npos, all.find("NullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n    Renderer: Null Device\n", forcing))
      << all;

  // SIGTERM closes the player the same way.
  fs::remove(log);
  EXPECT_EQ(0, RunUntilClosed({"-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, log, SIGTERM));
}

// The sample data folder holds no path of the build: copied to another
// folder beside a copy of the player, as an installed game is, it runs the
// sample game with the same log (number formatting included, which needs the
// runtime's native helper libraries).
TEST_F(PlayerSmoke, TheSampleDataFolderRunsTheSampleGameFromAnotherFolder)
{
  const std::string sample = BuildDir() + "/BrimoPlayer_Data";
  const std::string config = ReadWholeFile(sample + "/Mono/etc/mono/config");
  ASSERT_NE(std::string::npos, config.find("<dllmap")) << config;
  EXPECT_EQ(std::string::npos, config.find(fs::canonical(BuildDir()).string())) << config;
  m_Data = Path("BrimoPlayer_Data");
  fs::copy(sample, m_Data, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  // The sample game's lines of one run, up to its third LateUpdate. Fixed
  // updates follow the real clock, so how many fall in a frame differs from
  // run to run: they are left out.
  const auto runSample = [&](const std::string& player, const char* logName) {
    const std::string log = Path(logName);
    ChildProcess run({player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
    EXPECT_TRUE(run.WaitUntil([&] { return ReadWholeFile(log).find("SampleGame LateUpdate 3") != std::string::npos; }, kPatienceMs))
        << ReadWholeFile(log);
    run.Signal(SIGINT);
    EXPECT_EQ(0, run.Wait(kPatienceMs));
    std::string lines;
    std::istringstream text(ReadWholeFile(log));
    for (std::string line; std::getline(text, line);)
    {
      if (line.rfind("SampleGame ", 0) == 0 && line.rfind("SampleGame FixedUpdate", 0) != 0)
        lines += line + "\n";
      if (line == "SampleGame LateUpdate 3")
        break;
    }
    return lines;
  };
  const std::string moved = runSample(m_Player, "moved.log");
  EXPECT_NE(std::string::npos, moved.find("SampleGame Awake count=7 greeting=stored hello speed=2.5\n")) << moved;
  EXPECT_EQ(runSample(BuildDir() + "/BrimoPlayer", "built.log"), moved);
}

TEST_F(PlayerSmoke, ACrashLeavesTheCrashFolderNextToTheExecutable)
{
  MakeDataFolder();
  const std::string log = Path("player.log");
  // RunUntilClosed's close signal is a crash here: the player must die of it.
  EXPECT_EQ(-1, RunUntilClosed({"-batchmode", "-silent-crashes", "-logfile", log}, {"BRIMO_LOG_FILE"}, log, SIGSEGV));

  std::string folder;
  for (const fs::directory_entry& entry : fs::directory_iterator(std::string(m_Folder.Path())))
  {
    if (entry.path().filename().string().rfind("Crash_", 0) == 0)
      folder = entry.path().string();
  }
  ASSERT_FALSE(folder.empty()) << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  EXPECT_EQ(fs::perms::owner_all, fs::status(folder).permissions());
  const std::string errorLog = ReadWholeFile(folder + "/error.log");
  EXPECT_EQ(0u, errorLog.find("Brimo Player [version: ")) << errorLog;
  EXPECT_NE(std::string::npos, errorLog.find("== [end of error.log] ==")) << errorLog;
  EXPECT_TRUE(fs::exists(folder + "/report.ini"));
  // The log in use, with the trace, copied under its own name.
  const std::string copied = ReadWholeFile(folder + "/player.log");
  EXPECT_NE(std::string::npos, copied.find("Crash!!!")) << copied;
  EXPECT_NE(std::string::npos, copied.find("**** Crash! ****")) << copied;
}

TEST_F(PlayerSmoke, ReadsTheGlobalManagersFromMainDataAndMakesTheMissingOnes)
{
  // No ScriptMapper (slot 4) stored: the player makes one.
  MakeDataFolder({"4"});
  std::string log = Path("player.log");
  EXPECT_EQ(0, RunUntilClosed({"-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, log));
  std::string text = ReadWholeFile(log);
  // The script manager came from mainData with its list of assemblies.
  EXPECT_NE(std::string::npos, text.find("Loading " + m_Data + "/Managed/BrimoEngine.dll into Brimo Child Domain")) << text;
  EXPECT_EQ(std::string::npos, text.find("global game manager")) << text;
  // The runtime's own probes for precompiled images are not plug-in lookups.
  EXPECT_EQ(std::string::npos, text.find("Refusing to look up the native plugin")) << text;
}

TEST_F(PlayerSmoke, AMainDataWithoutBuildSettingsEndsWithExitCodeOneAndSaysWhy)
{
  MakeDataFolder({"11"});
  std::string log = Path("player.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_EQ(1, player.Wait(kPatienceMs));
  std::string text = ReadWholeFile(log) + ReadWholeFile(Path("stdout.txt"));
  EXPECT_NE(std::string::npos, text.find("PlayerInitEngineNoGraphics settings: Could not preload global game manager #11")) << text;
  EXPECT_NE(std::string::npos, text.find("Failed to initialize player")) << text;
}

TEST_F(PlayerSmoke, LogGoesToTheDataFolderUnlessTheVariableNamesAnother)
{
  MakeDataFolder();
  std::string dataLog = m_Data + "/output_log.txt";
  EXPECT_EQ(0, RunUntilClosed({"-batchmode"}, {"BRIMO_LOG_FILE"}, dataLog));
  EXPECT_NE(std::string::npos, ReadWholeFile(dataLog).find("Initialize engine version"));

  std::string chosen = Path("chosen.log");
  std::string fromVariable = Path("variable.log");
  EXPECT_EQ(0, RunUntilClosed({"-batchmode", "-logfile", chosen}, {"BRIMO_LOG_FILE=" + fromVariable}, fromVariable));
  EXPECT_NE(std::string::npos, ReadWholeFile(fromVariable).find("Initialize engine version"));
  EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(PlayerSmoke, NoLogKeepsEverythingOnStandardOutputAndTouchesNoFile)
{
  MakeDataFolder();
  std::string dataLog = m_Data + "/output_log.txt";
  std::ofstream(dataLog) << "kept\n";
  std::string fromVariable = Path("variable.log");
  EXPECT_EQ(0, RunUntilClosed({"-batchmode", "-nolog"}, {"BRIMO_LOG_FILE=" + fromVariable}, Path("stdout.txt")));
  EXPECT_EQ("kept\n", ReadWholeFile(dataLog));
  EXPECT_FALSE(fs::exists(fromVariable));
  std::string output = ReadWholeFile(Path("stdout.txt"));
  EXPECT_NE(std::string::npos, output.find("Mono path[0]")) << output;
  EXPECT_NE(std::string::npos, output.find("(Filename: ")) << output;
}

TEST_F(PlayerSmoke, WithoutThePlayerLogEverythingStaysOnStandardOutput)
{
  MakeDataFolder({}, {"--no-player-log"});
  std::string dataLog = m_Data + "/output_log.txt";
  EXPECT_EQ(0, RunUntilClosed({"-batchmode"}, {"BRIMO_LOG_FILE"}, Path("stdout.txt")));
  EXPECT_FALSE(fs::exists(dataLog));
  std::string output = ReadWholeFile(Path("stdout.txt"));
  EXPECT_NE(std::string::npos, output.find("Initialize engine version")) << output;
  EXPECT_NE(std::string::npos, output.find("Close requested by a signal")) << output;
}

TEST_F(PlayerSmoke, DamagedPlayerSettingsEndWithExitCodeOneAndSayWhy)
{
  MakeDataFolder({}, {"--damage-player-settings"});
  std::string log = Path("player.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_EQ(1, player.Wait(kPatienceMs));
  std::string text = ReadWholeFile(log) + ReadWholeFile(Path("stdout.txt"));
  EXPECT_NE(std::string::npos, text.find("is corrupted!")) << text;
  EXPECT_NE(std::string::npos, text.find("PlayerInitEngineNoGraphics settings: Could not preload global game manager #0")) << text;
  EXPECT_NE(std::string::npos, text.find("Failed to initialize player")) << text;
}

// A mainData refused at its header is named with the check that failed, and
// everything logged before (the player settings that choose the log never
// came) still reaches the log file asked for.
TEST_F(PlayerSmoke, ARefusedMainDataIsNamedInTheLogFileWithTheLinesBeforeIt)
{
  LinkRuntime();
  const uint8_t header[20] = {0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0, 12, 0, 0, 0, 20, 0, 0, 0, 0};  // version 12
  std::ofstream(m_Data + "/mainData", std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof(header));
  const std::string log = Path("player.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_EQ(1, player.Wait(kPatienceMs));
  const std::string text = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, text.find("Mono path[0]")) << text;
  EXPECT_NE(std::string::npos, text.find("/mainData' can not be loaded: its format version 12 is not one of 2 to 9."))
    << text;
  EXPECT_NE(std::string::npos, text.find("Failed to initialize player")) << text;
}

// Objects packed at odd offsets of their files pad against the file's start:
// the first level's "Parent" keeps its active flag, tag and layer, and the
// levels and scripts load as they do from aligned files.
TEST_F(PlayerSmoke, ObjectsPackedAtOddOffsetsLoadWithEveryFieldRight)
{
  const std::string text = RunTwoLevelsWithTheProbe({"--object-skew", "1"});
  EXPECT_NE(std::string::npos, text.find("LevelProbe State Parent active True tag Player layer 4\n")) << text;
  EXPECT_NE(std::string::npos, text.find("LevelProbe State Loose active True tag Untagged layer 0\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

// Headless, the OpenGL device runs on Mesa's surfaceless platform, asked for
// or as the fallback after Direct3D 9, and presents until the player closes.
TEST_F(PlayerSmoke, RunsTheOpenGLDeviceHeadless)
{
  MakeDataFolder();
  for (bool forced : {true, false})
  {
    SCOPED_TRACE(forced ? "-force-opengl" : "default");
    const std::string log = Path(forced ? "forced.log" : "default.log");
    std::vector<std::string> args{"-logfile", log};
    if (forced)
      args.insert(args.begin(), "-force-opengl");
    EXPECT_EQ(0, RunUntilClosed(args, {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen"}, log));
    const std::string all = ReadWholeFile(Path("stdout.txt")) + ReadWholeFile(log);
    EXPECT_NE(std::string::npos, all.find(forced ? "Forcing GfxDevice: 0\n" : "D3D9 initialization failed, trying OpenGL\n"))
      << all;
    // The Direct3D 9 stand-in beside the player was found, and refused the
    // hardware device type.
    if (!forced)
    {
      EXPECT_NE(std::string::npos, all.find("d3d: no support for this device type (accelerated/ref)\n")) << all;
    }
    EXPECT_NE(std::string::npos, all.find("OpenGL:\n    Version:  OpenGL 4.5 [4.5 (Compatibility Profile) Mesa ")) << all;
    EXPECT_NE(std::string::npos, all.find("    Extensions: GL_")) << all;
    EXPECT_EQ(std::string::npos, all.find("Failed to initialize")) << all;
  }
  // The screen preferences the player stored went to the test program's
  // scratch registry, not to the user's.
  const char* registry = std::getenv("BRIMO_REGISTRY_ROOT");
  ASSERT_NE(nullptr, registry);
  EXPECT_TRUE(fs::exists(std::string(registry) + "/HKEY_CURRENT_USER.hive"));
}

// The player headless on the OpenGL device (its default threaded client), on
// the sample's runtime and built-in resources, where the level's script makes
// the five built-in primitives with CreatePrimitive (meshes, the default
// material and colliders from the resources file) in the layout of the
// render-level primitives test and sets the window to its 250 x 100. Its
// screenshot shows what that test's golden shows
// (Tests/Data/BuiltinPrimitives.png): on a dark blue-black background, side
// by side from left to right, a sphere, a capsule, a cylinder, a cube and a
// square, all white and lit by one light from the upper left.
TEST_F(PlayerSmoke, AScriptsFivePrimitivesOnTheOpenGLDeviceMatchTheirGolden)
{
  MakeDataFolder({}, {"--levels", "--script", "LevelProbe.dll"}, BuildDir() + "/Tests/Managed/LevelProbe.dll");
  fs::create_directory_symlink(fs::canonical(BuildDir() + "/BrimoPlayer_Data/Resources"), m_Data + "/Resources");
  const std::string log = Path("player.log");
  const std::string shot = Path("shot.png");
  ChildProcess player({m_Player, "-force-opengl", "-logfile", log},
                      {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen", "BRIMO_TEST_SCREENSHOT=" + shot,
                       "BRIMO_TEST_PRIMITIVES=1"},
                      Path("stdout.txt"));
  // The writer thread may still be writing: wait for the closing chunk.
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      const std::string png = ReadWholeFile(shot);
      return png.size() > 12 && png.compare(png.size() - 8, 4, "IEND") == 0;
    },
    kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));
  const std::string all = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, all.find("LevelProbe primitives made")) << all;
  // (The driver's extension list names GL_KHR_no_error: no search for "rror".)
  EXPECT_EQ(std::string::npos, all.find("Exception")) << all;
  EXPECT_EQ(std::string::npos, all.find("Failed")) << all;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
  ASSERT_EQ(250u, image.width) << "by " << image.height << "\n" << all;
  ASSERT_EQ(100u, image.height) << all;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> topDown(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, topDown.data(), 0, nullptr));
  fs::create_directories(BRIMO_GOLDEN_FAILURE_DIR);
  EXPECT_EQ("", golden::Compare(BRIMO_TEST_DATA_DIR "/BuiltinPrimitives.png", golden::TopRowFirst(topDown, 250, 100),
                                250, 100, BRIMO_GOLDEN_FAILURE_DIR));
}

// The threading options put the device behind the threaded client, behind
// the client without a worker, or leave it direct; without a renderer
// option the client falls back from Direct3D 9 to OpenGL on its worker.
TEST_F(PlayerSmoke, RunsTheDeviceThreadedOrNotAsTheOptionsAsk)
{
  MakeDataFolder();
  struct Case
  {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
    {{"-force-d3d9-ref", "-force-gfx-mt"}, "GfxDevice: creating device client; threaded=1\nDirect3D:\n"},
    {{"-force-d3d9-ref", "-force-gfx-st"}, "GfxDevice: creating device client; threaded=0\nDirect3D:\n"},
    {{"-force-d3d9-ref", "-force-gfx-direct"}, "Direct3D:\n"},
    {{"-force-gfx-mt"},
     "D3D9 initialization failed, trying OpenGL\nGfxDevice: creating device client; threaded=1\nOpenGL:\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args.back());
    // A log of its own: the run is watched for its start-up line.
    const std::string log = Path("threading.log") + std::to_string(&c - cases);
    fs::remove(Path("stdout.txt"));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-logfile", log});
    EXPECT_EQ(0, RunUntilClosed(args, {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen"}, log));
    const std::string all = ReadWholeFile(Path("stdout.txt")) + ReadWholeFile(log);
    EXPECT_NE(std::string::npos, all.find(c.expected)) << all;
    EXPECT_EQ(c.args.back() == "-force-gfx-direct", all.find("creating device client") == std::string::npos) << all;
    EXPECT_EQ(std::string::npos, all.find("Gfx command not handled")) << all;
    EXPECT_EQ(std::string::npos, all.find("Failed to initialize")) << all;
  }
}

// -force-gles11 and -force-gles20 run the OpenGL ES devices on Mesa's ES
// contexts headless, presenting frames until the player is closed.
TEST_F(PlayerSmoke, RunsTheOpenGLESDevicesHeadless)
{
  MakeDataFolder();
  const struct
  {
    const char* flag;
    const char* forced;
    const char* created;
  } cases[] = {{"-force-gles11", "Forcing GfxDevice: 7\n", "Creating OpenGLES1.x graphics device\n"},
               {"-force-gles20", "Forcing GfxDevice: 8\n", "Creating OpenGLES2.0 graphics device\n"}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.flag);
    const std::string log = Path("gles.log") + std::to_string(&c - cases);
    fs::remove(Path("stdout.txt"));
    EXPECT_EQ(0, RunUntilClosed({c.flag, "-logfile", log}, {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen"},
                                log));
    const std::string all = ReadWholeFile(Path("stdout.txt")) + ReadWholeFile(log);
    EXPECT_NE(std::string::npos, all.find(c.forced)) << all;
    EXPECT_NE(std::string::npos, all.find(c.created)) << all;
    EXPECT_NE(std::string::npos, all.find("Renderer: ")) << all;
    EXPECT_EQ(std::string::npos, all.find("D3D9 initialization failed")) << all;
    EXPECT_EQ(std::string::npos, all.find("Failed to initialize")) << all;
  }
}

// -force-d3d9-ref runs the player on the Direct3D 9 reference device: no
// back end is forced, and the device describes itself in the log.
TEST_F(PlayerSmoke, RunsOnTheDirect3D9ReferenceDevice)
{
  MakeDataFolder();
  const std::string log = Path("reference.log");
  EXPECT_EQ(0, RunUntilClosed({"-force-d3d9-ref", "-logfile", log}, {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen"},
                              log));
  const std::string all = ReadWholeFile(Path("stdout.txt")) + ReadWholeFile(log);
  EXPECT_EQ(std::string::npos, all.find("Forcing")) << all;
  EXPECT_NE(std::string::npos, all.find("Direct3D:\n    Version:  Direct3D 9.0c [d3d9ref.dll 9.0.0.1]\n"
                                        "    Renderer: REF on Brimo Reference Rasterizer\n    Vendor:   REFERENCE\n"
                                        "    VRAM:     128 MB (via )\n"))
    << all;
  EXPECT_EQ(std::string::npos, all.find("d3d: failed")) << all;
  EXPECT_EQ(std::string::npos, all.find("Failed to initialize")) << all;
  EXPECT_EQ(std::string::npos, all.find("OpenGL:")) << all;
}

// -force-d3d11 runs the player on the Direct3D 11 device of the stand-in
// (batch mode would force the null device, so the window is offscreen): the
// device describes its adapter profile, frames present, and the player
// closes cleanly with no call the stand-in refused.
TEST_F(PlayerSmoke, RunsOnTheDirect3D11Device)
{
  MakeDataFolder();
  const std::string log = Path("d3d11.log");
  const std::string calls = Path("calls.txt");
  ChildProcess player({m_Player, "-force-d3d11", "-logfile", log},
                      {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen", "BRIMO_D3D11_CALL_LOG=" + calls},
                      Path("stdout.txt"));
  // The call log is flushed at each Present: three frames have run.
  auto presents = [&] {
    const std::string text = ReadWholeFile(calls);
    size_t count = 0;
    for (size_t at = text.find("Present(0, 0)\n"); at != std::string::npos; at = text.find("Present(0, 0)\n", at + 1))
      ++count;
    return count;
  };
  EXPECT_TRUE(player.WaitUntil([&] { return presents() >= 3; }, kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));
  const std::string all = ReadWholeFile(Path("stdout.txt")) + ReadWholeFile(log);
  EXPECT_NE(std::string::npos, all.find("Forcing GfxDevice: 2\n")) << all;
  EXPECT_NE(std::string::npos, all.find("Direct3D:\n    Version:  Direct3D 11.0 [level 11.0 TODO.dll]\n"
                                        "    Renderer: Brimo Reference Adapter 11\n    Vendor:   NVIDIA\n"
                                        "    VRAM:     1024 MB\n"))
    << all;
  EXPECT_EQ(std::string::npos, all.find("Failed to initialize")) << all;
  EXPECT_EQ(std::string::npos, all.find("D3D9 initialization failed")) << all;
  EXPECT_EQ(std::string::npos, all.find("OpenGL:")) << all;
  const std::string recorded = ReadWholeFile(calls);
  EXPECT_NE(std::string::npos, recorded.find("CreateSwapChain(")) << recorded;
  EXPECT_EQ(std::string::npos, recorded.find(" !\n")) << recorded;
}

// A script's screenshot on the Direct3D 9 reference device: the device reads
// the stand-in's back buffer and the screen manager writes it as a PNG of
// the window's size.
TEST_F(PlayerSmoke, WritesAScreenshotOnTheDirect3D9ReferenceDevice)
{
  MakeDataFolder({}, {"--levels", "--script", "LevelProbe.dll"}, BuildDir() + "/Tests/Managed/LevelProbe.dll");
  const std::string log = Path("player.log");
  const std::string shot = Path("shot.png");
  const std::string calls = Path("calls.txt");
  ChildProcess player({m_Player, "-force-d3d9-ref", "-logfile", log},
                      {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen", "BRIMO_TEST_SCREENSHOT=" + shot,
                       "BRIMO_D3D9_CALL_LOG=" + calls},
                      Path("stdout.txt"));
  // The writer thread may still be writing: wait for the closing chunk.
  std::string png;
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      png = ReadWholeFile(shot);
      return png.size() > 12 && png.compare(png.size() - 8, 4, "IEND") == 0;
    },
    kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  // The pixels came from the device: its copy of the back buffer into
  // system memory (the call log is written at each Present).
  EXPECT_TRUE(player.WaitUntil(
    [&] { return ReadWholeFile(calls).find("GetRenderTargetData(") != std::string::npos; }, kPatienceMs));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));
  const std::string all = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, all.find("Direct3D:")) << all;
  EXPECT_EQ(std::string::npos, all.find("Failed to capture screen shot")) << all;
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(0, png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8));
  auto bigEndian = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_GT(bigEndian(16), 0u);
  EXPECT_GT(bigEndian(20), 0u);
}

namespace
{
// The recorded calls between one Present and the next, each frame ending with its Present.
std::vector<std::vector<std::string>> SplitFrames(const std::string& log)
{
  std::vector<std::vector<std::string>> frames(1);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
  {
    frames.back().push_back(line);
    if (line.rfind("Present(", 0) == 0)
      frames.emplace_back();
  }
  frames.pop_back();
  return frames;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
  size_t n = 0;
  for (const std::string& line : lines)
    n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}
}

// On the reference device each frame draws between BeginScene and EndScene
// (clearing at most once: nothing in the scene clears yet) and presents,
// waiting for the previous frame's query. A device lost at the third present
// skips frames until it can be reset, then frames run again, with no call
// the device refuses.
TEST_F(PlayerSmoke, DrawsFramesOnTheReferenceDeviceAndComesBackFromALostDevice)
{
  MakeDataFolder();
  const std::string log = Path("reference.log");
  const std::string calls = Path("calls.txt");
  const std::string faults = Path("faults.txt");
  {
    std::ofstream script(faults);
    script << "lose Present 3\nlost-polls 2\n";
  }
  ChildProcess player({m_Player, "-force-d3d9-ref", "-logfile", log},
                      {"BRIMO_LOG_FILE", "DISPLAY", "SDL_VIDEODRIVER=offscreen", "BRIMO_D3D9_CALL_LOG=" + calls,
                       "BRIMO_D3D9_FAULT_SCRIPT=" + faults},
                      Path("stdout.txt"));
  // Five frames presented after the reset.
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      const std::string text = ReadWholeFile(calls);
      const size_t reset = text.find("\nReset(");
      return reset != std::string::npos && SplitFrames(text.substr(reset + 1)).size() >= 5;
    },
    kPatienceMs))
    << ReadWholeFile(Path("stdout.txt")) << ReadWholeFile(log);
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string all = ReadWholeFile(Path("stdout.txt")) + ReadWholeFile(log);
  EXPECT_NE(std::string::npos, all.find("Skipped rendering frame because GfxDevice is in invalid state (device lost)"))
    << all;
  const std::vector<std::vector<std::string>> frames = SplitFrames(ReadWholeFile(calls));
  ASSERT_GE(frames.size(), 6u);
  size_t steady = 0;
  std::string previousQuery;
  for (const std::vector<std::string>& frame : frames)
  {
    const bool lost = frame.back().find(" !") != std::string::npos || CountPrefix(frame, "Reset(") != 0;
    std::string query;
    for (const std::string& line : frame)
      if (line.rfind("Issue(#", 0) == 0)
        query = line.substr(6, line.find(',') - 6);
    if (!lost && !previousQuery.empty() && !query.empty())
    {
      ++steady;
      EXPECT_GE(1u, CountPrefix(frame, "Clear(")) << testing::PrintToString(frame);
      EXPECT_EQ(1u, CountPrefix(frame, "BeginScene("));
      EXPECT_EQ(1u, CountPrefix(frame, "EndScene("));
      // One query in flight: this frame waits for the last frame's only.
      EXPECT_EQ(1u, CountPrefix(frame, "CreateQuery("));
      EXPECT_EQ(CountPrefix(frame, "GetData("), CountPrefix(frame, "GetData(" + previousQuery + ","))
        << testing::PrintToString(frame);
      EXPECT_LT(0u, CountPrefix(frame, "GetData("));
    }
    previousQuery = lost ? std::string() : query;
  }
  EXPECT_GE(steady, 3u) << ReadWholeFile(calls);
  // Only the scripted loss is refused: no EndScene outside a scene.
  const std::string text = ReadWholeFile(calls);
  EXPECT_EQ(std::string::npos, text.find("EndScene() !")) << text;
  EXPECT_EQ(std::string::npos, all.find("Failed to initialize")) << all;
}

// Registered to run under xvfb-run; skipped without a display.
TEST_F(PlayerSmoke, RunsInARealWindow)
{
  if (getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  MakeDataFolder();
  std::string log = Path("player.log");
  EXPECT_EQ(0, RunUntilClosed({"-logfile", log}, {"BRIMO_LOG_FILE", "SDL_VIDEODRIVER"}, log));
  std::string text = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, text.find("<RI> Initializing input.")) << text;
  EXPECT_EQ(std::string::npos, text.find("SDL: could not")) << text;
}

// Registered to run under xvfb-run; skipped without a display.
TEST_F(PlayerSmoke, SecondSingleInstancePlayerHandsOverToTheFirstAndEnds)
{
  if (getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  MakeDataFolder();
  const std::string runtime = Path("run");
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::vector<std::string> env{"BRIMO_LOG_FILE", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR=" + runtime};
  const std::string firstLog = Path("first.log");
  ChildProcess first({m_Player, "-single-instance", "-logfile", firstLog}, env, Path("first.txt"));
  ASSERT_TRUE(first.WaitUntil([&] { return ReadWholeFile(firstLog).find("<RI> Initializing input.") != std::string::npos; }, kPatienceMs))
    << ReadWholeFile(firstLog);

  // The first answers from its message loop, and a first that does not
  // answer within 200 ms is skipped; while it is still busy starting (slow
  // under load or a sanitizer) the second runs on its own. Such a second is
  // stopped and the hand-over tried again, a few times.
  const std::string secondLog = Path("second.log");
  bool handedOver = false;
  for (int32_t attempt = 0; attempt < 5 && !handedOver; ++attempt)
  {
    std::error_code ignored;
    fs::remove(secondLog, ignored);
    ChildProcess second({m_Player, "-single-instance", "-logfile", secondLog}, env, Path("second.txt"));
    // A second that hands over ends before its engine starts: it never opens a log.
    if (!second.WaitUntil([&] { return fs::exists(secondLog); }, kPatienceMs))
    {
      handedOver = second.Wait(kPatienceMs) == 0;
      continue;
    }
    second.Signal(SIGINT);
    second.Wait(kPatienceMs);
  }
  EXPECT_TRUE(handedOver) << ReadWholeFile(Path("second.txt")) << ReadWholeFile(secondLog);

  first.Signal(SIGINT);
  EXPECT_EQ(0, first.Wait(kPatienceMs)) << ReadWholeFile(firstLog);
}

// Registered to run under xvfb-run with xdotool; skipped without a display.
// The level test's script logs each change of Input.GetKey("x").
TEST_F(PlayerSmoke, AKeyPressedInTheWindowReachesAScript)
{
#ifndef BRIMO_XDOTOOL
  GTEST_SKIP() << "needs xdotool";
#else
  if (getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  MakeDataFolder({}, {"--levels", "--script", "LevelProbe.dll"}, BuildDir() + "/Tests/Managed/LevelProbe.dll");
  const std::string log = Path("player.log");
  ChildProcess player({m_Player, "-logfile", log}, {"BRIMO_LOG_FILE", "SDL_VIDEODRIVER"}, Path("stdout.txt"));
  ASSERT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("LevelProbe Start Second") != std::string::npos; },
                               kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));

  // No window manager runs under Xvfb: the tool gives the window the focus
  // itself. A focus change pauses and resumes the player, and the resume drops
  // input queued meanwhile, so a press that raced it is made again.
  auto logged = [&](const char* line) {
    return player.WaitUntil([&] { return ReadWholeFile(log).find(line) != std::string::npos; }, 5000);
  };
  const std::string pid = std::to_string(player.Pid());
  ASSERT_EQ(0, Xdotool({"search", "--sync", "--onlyvisible", "--pid", pid, "--name", ".", "windowfocus", "--sync"}))
    << ReadWholeFile(Path("xdotool.txt"));
  bool down = false;
  for (int32_t attempt = 0; attempt < 4 && !down; ++attempt)
  {
    ASSERT_EQ(0, Xdotool({"keydown", "x"})) << ReadWholeFile(Path("xdotool.txt"));
    down = logged("LevelProbe key x down Second");
    if (!down)
      Xdotool({"keyup", "x"});
  }
  EXPECT_TRUE(down) << ReadWholeFile(log);
  EXPECT_EQ(0, Xdotool({"keyup", "x"})) << ReadWholeFile(Path("xdotool.txt"));
  EXPECT_TRUE(logged("LevelProbe key x up Second")) << ReadWholeFile(log);

  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));
  EXPECT_EQ(std::string::npos, ReadWholeFile(log).find("Exception")) << ReadWholeFile(log);
#endif
}

// Registered to run under xvfb-run with xdotool; skipped without a display.
// The level test's second-level script logs its OnGUI events (frame and
// type) around the first click: the press and the release each come after
// a layout pass, and every frame's GUI ends with the repaint.
TEST_F(PlayerSmoke, AClickInTheWindowReachesAScriptsOnGUI)
{
#ifndef BRIMO_XDOTOOL
  GTEST_SKIP() << "needs xdotool";
#else
  if (getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  MakeDataFolder({}, {"--levels", "--script", "LevelProbe.dll"}, BuildDir() + "/Tests/Managed/LevelProbe.dll");
  const std::string log = Path("player.log");
  ChildProcess player({m_Player, "-logfile", log}, {"BRIMO_LOG_FILE", "SDL_VIDEODRIVER"}, Path("stdout.txt"));
  ASSERT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("LevelProbe Start Second") != std::string::npos; },
                               kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));

  // A focus change pauses and resumes the player, and the resume drops input
  // queued meanwhile, so a click that raced it is made again.
  const std::string pid = std::to_string(player.Pid());
  bool done = false;
  for (int32_t attempt = 0; attempt < 4 && !done; ++attempt)
  {
    ASSERT_EQ(0, Xdotool({"search", "--sync", "--onlyvisible", "--pid", pid, "--name", ".", "windowfocus", "--sync",
                          "mousemove", "--window", "%1", "20", "30", "click", "1"}))
      << ReadWholeFile(Path("xdotool.txt"));
    done = player.WaitUntil([&] { return ReadWholeFile(log).find("LevelProbe GUI done") != std::string::npos; }, 5000);
  }
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));
  const std::string text = ReadWholeFile(log);
  ASSERT_TRUE(done) << text;

  struct GUILine
  {
    int32_t frame;
    std::string type;
  };
  std::vector<GUILine> lines;
  const std::regex pattern("LevelProbe GUI ([0-9]+) ([A-Za-z]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    lines.push_back(GUILine{std::stoi((*it)[1].str()), (*it)[2].str()});
  auto find = [&](const char* type) {
    return std::find_if(lines.begin(), lines.end(), [&](const GUILine& line) { return line.type == type; });
  };
  const auto down = find("MouseDown");
  const auto up = find("MouseUp");
  ASSERT_NE(lines.end(), down) << text;
  ASSERT_NE(lines.end(), up) << text;
  EXPECT_LT(down - lines.begin(), up - lines.begin()) << text;
  for (auto event : {down, up})
  {
    ASSERT_NE(lines.begin(), event) << text;
    EXPECT_EQ("Layout", std::prev(event)->type) << text;
    EXPECT_EQ(event->frame, std::prev(event)->frame) << text;
  }
  for (size_t i = 0; i < lines.size(); ++i)
  {
    if (i + 1 == lines.size() || lines[i + 1].frame != lines[i].frame)
    {
      EXPECT_EQ("Repaint", lines[i].type) << "frame " << lines[i].frame << "\n" << text;
    }
  }
  EXPECT_EQ(std::string::npos, text.find("Exception")) << text;
#endif
}

// Two levels, the first with a script that keeps its game object, makes a
// material from shader text and loads the second from Start (the build's
// data tool writes them).
TEST_F(PlayerSmoke, LoadsTheFirstLevelAtStartUpAndTheNextOneAScriptAsksFor)
{
  const std::string text = RunTwoLevelsWithTheProbe();
  auto count = [&](const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  };
  auto at = [&](const std::string& part) { return text.find(part); };
  // Awake, then Start, once each, on both levels' scripts.
  for (const char* name : {"Parent", "Loose", "Second"})
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(1u, count(std::string("LevelProbe Awake ") + name + "\n"));
    EXPECT_EQ(1u, count(std::string("LevelProbe Start ") + name + "\n"));
    EXPECT_LT(at(std::string("LevelProbe Awake ") + name), at(std::string("LevelProbe Start ") + name));
  }
  EXPECT_EQ(1u, count("LevelProbe State Parent active True tag Player layer 4\n")) << text;
  // Level 0's objects go but the kept one, which hears of level 1.
  EXPECT_EQ(1u, count("LevelProbe OnDestroy Loose\n")) << text;
  EXPECT_LT(at("LevelProbe Start Second"), at("LevelProbe OnDestroy Parent")) << "only the quit destroys it";
  EXPECT_EQ(1u, count("LevelProbe OnLevelWasLoaded 1 Parent\n")) << text;
  // A material a script made from shader text before the load is a run-time
  // object: the load's unloading of unused assets keeps it and its shader.
  EXPECT_EQ(1u, count("LevelProbe Made material kept, shader Probe/Made\n")) << text;
  EXPECT_LT(at("LevelProbe OnDestroy Loose"), at("LevelProbe Awake Second"));
  EXPECT_NE(std::string::npos, at(" unused Assets to reduce memory usage. Loaded Objects now: ")) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

namespace
{
// The first level's navigation: the baked plane when the build has the baked
// fixtures, else the hand-made 2x2 grid.
std::vector<uint8_t> LevelMeshSet()
{
#ifdef BRIMO_NAV_FIXTURE_DIR
  std::vector<uint8_t> baked = NavRecastReadFile(BRIMO_NAV_FIXTURE_DIR "/plane.mset");
  if (!baked.empty())
    return baked;
#endif
  return NavTwoByTwo().set.Build();
}

// Writes a file with the player's classes started in a scratch registry for
// the writing only, so the rest of this program still sees none.
bool WriteWithPlayerClasses(const std::function<bool()>& write)
{
  ClassRegistry registry;
  ClassRegistry* previous = SetCurrentClassRegistry(&registry);
  ProvidePlayerClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  InitializeManagerSlotClassIds();
  const bool written = write();
  SetCurrentClassRegistry(previous);
  InitializeManagerSlotClassIds();
  return written;
}

// Writes a mainData of default global managers whose single level holds a
// NavMeshSettings naming a NavMesh of the set. With a walker assembly the
// level also holds "Walker" at (2, 0, 2): a NavMeshAgent and that assembly's
// BrimoTests.NavWalker script (its asset in sharedassets0.assets beside).
bool WriteNavigationMainData(const std::string& path, const std::vector<uint8_t>& meshSet,
                             const std::string& walkerAssembly = "")
{
  return WriteWithPlayerClasses([&] {
    bool written = false;
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot)))
      build->levels = {"Assets/Navigation.scene"};
    if (MonoManager* scripts = dynamic_cast<MonoManager*>(managers.Get(kMonoManagerSlot)))
    {
      if (walkerAssembly.empty())
        scripts->SetAssemblyNames({kEngineAssemblyName, ""});
      else
        scripts->SetAssemblyNames({kEngineAssemblyName, "", walkerAssembly.c_str()});
    }
    DataScene scene;
    scene.AddGameObject("Ground", Vector3f(0.0f, 0.0f, 0.0f));
    StoredScriptAsset* script = nullptr;
    bool sharedWritten = true;
    if (!walkerAssembly.empty())
    {
      GameObject& walker = scene.AddGameObject("Walker", Vector3f(2.0f, 0.0f, 2.0f));
      NavMeshAgent& agent = static_cast<NavMeshAgent&>(scene.AddComponent(walker, NavMeshAgent::kClassID));
      agent.SetSpeed(10);
      agent.SetAcceleration(40);
      script = MakeStoredObject<StoredScriptAsset>();
      script->SetName("NavWalker");
      script->m_ClassName = "NavWalker";
      script->m_Namespace = "BrimoTests";
      script->m_AssemblyName = walkerAssembly.c_str();
      scene.AddScript(walker, script->GetInstanceID());
      constexpr int64_t kScriptPathID = 1;
      writer.MapReference(script->GetInstanceID(), writer.AddExternal("sharedassets0.assets"), kScriptPathID);
      SerializedFileWriter shared;
      shared.AddObject(kScriptPathID, *script);
      sharedWritten = shared.WriteToFile((fs::path(path).parent_path() / "sharedassets0.assets").string());
    }
    NavMeshSettings* settings =
      static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    NavMesh* mesh = static_cast<NavMesh*>(CreateObjectOfClass(NavMesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    scene.AddObject(*settings);
    scene.AddObject(*mesh);
    mesh->SetName("Level Mesh");
    mesh->SetMeshData(meshSet.data(), meshSet.size());
    settings->SetNavMesh(mesh);
    // The ground's render mesh, as the test writer stores meshes.
    Mesh* ground = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    scene.AddObject(*ground);
    ground->SetName("Ground");
    FillMesh(*ground, MeshContents{{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, {4, Vector3f(0, 1, 0)}, {},
                                   {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, {}, {0, 2, 1, 0, 3, 2}});
    scene.AddTo(writer, kFirstScenePathID);
    written = sharedWritten && writer.WriteToFile(path);
    if (script != nullptr)
      DeleteObject(script);
    return written;
  });
}
}

namespace
{
// Writes a mainData of default global managers whose shader name map names
// "Test/Base" (the first shader), and whose single level holds the shaders of
// texts.
bool WriteShaderMainData(const std::string& path, const std::vector<std::string>& texts)
{
  return WriteWithPlayerClasses([&] {
    bool written = false;
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot)))
      build->levels = {"Assets/Shaders.scene"};
    if (MonoManager* scripts = dynamic_cast<MonoManager*>(managers.Get(kMonoManagerSlot)))
      scripts->SetAssemblyNames({kEngineAssemblyName, ""});
    auto* mapper = dynamic_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
    DataScene scene;
    std::vector<Shader*> shaders;
    for (const std::string& text : texts)
    {
      // No device here: the text is only stored, the player parses it.
      auto* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      shader->SetScript(text);
      scene.AddObject(*shader);
      shaders.push_back(shader);
    }
    if (mapper != nullptr && !shaders.empty())
      mapper->AddShader(shaders.front(), "Test/Base");
    scene.AddTo(writer, kFirstScenePathID);
    written = mapper != nullptr && writer.WriteToFile(path);
    return written;
  });
}
}

// Shaders stored in the first level are built in the player on the null
// device: a fallback found through the stored name map, one that is missing,
// and a text that cannot be read, for which the default shader stands in.
// The default shader itself builds cleanly.
TEST_F(PlayerSmoke, BuildsTheShadersOfTheFirstLevelWithTheStoredNameMap)
{
  LinkRuntime();
  ASSERT_TRUE(WriteShaderMainData(m_Data + "/mainData",
                                  {"Shader \"Test/Base\" { SubShader { Pass { } } }",
                                   "Shader \"Test/Good\" { SubShader { Pass { } } Fallback \"Test/Base\" }",
                                   "Shader \"Test/Lost\" { SubShader { Pass { } } Fallback \"Test/Nowhere\" }",
                                   "Shader \"Test/Broken\" { SubShader { Pass { "}));
  const std::string log = Path("shaders.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  const char kLost[] = "Shader 'Test/Lost': fallback shader 'Test/Nowhere' not found\n";
  const char kBroken[] = "Unsupported: Test/Broken\n";
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      const std::string text = ReadWholeFile(log);
      return text.find(kLost) != std::string::npos && text.find(kBroken) != std::string::npos;
    },
    kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  // The level's shaders are built in one step on the main thread, so the log
  // is complete for them once the player has closed.
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));
  const std::string text = ReadWholeFile(log);
  EXPECT_EQ(std::string::npos, text.find("fallback shader 'Test/Base' not found")) << text;
  EXPECT_EQ(std::string::npos, text.find("Unsupported: Test/Good")) << text;
  EXPECT_EQ(std::string::npos, text.find("Unsupported: Test/Base")) << text;
  EXPECT_EQ(std::string::npos, text.find("Default Shader has errors! Something is wrong.")) << text;
}

// Physics settings other than the defaults, stored in mainData, reach the
// physics kit: the probe reads them back through the script interface, and
// neither the physics manager nor the kit logs anything.
TEST_F(PlayerSmoke, StartsOnStoredPhysicsSettingsThatTheKitHolds)
{
  const std::string text = RunTwoLevelsWithTheProbe({"--physics-settings"});
  EXPECT_NE(std::string::npos, text.find("LevelProbe Physics gravity -20 bounce 3 sleep 0.5 angular sleep 0.25 max angular 9.5 "
                                         "solver 12 ignore 2 5 True\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("Runtime/Dynamics/")) << text;
  EXPECT_EQ(std::string::npos, text.find("Platform/PhysicsKit/")) << text;
}

// The first level's NavMesh and ground Mesh are read and the crowd built at
// start-up; frames then run the crowd's update. A set that fails validation
// shows the level's navigation mesh really reaches the player: only then does
// the log hold an error.
TEST_F(PlayerSmoke, RunsFramesOnAFirstLevelHoldingANavMesh)
{
  const std::vector<uint8_t> good = LevelMeshSet();
  std::vector<uint8_t> damaged = good;
  ASSERT_GE(damaged.size(), 4u);
  damaged[0] ^= 0xFF;  // the set's magic
  const struct
  {
    const char* name;
    const std::vector<uint8_t>& set;
    bool fails;
  } cases[] = {{"baked", good, false}, {"damaged", damaged, true}};
  LinkRuntime();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteNavigationMainData(m_Data + "/mainData", c.set));
    const std::string log = Path(c.fails ? "damaged.log" : "navigation.log");
    const std::vector<std::string> args{m_Player, "-batchmode", "-logfile", log};
    ChildProcess player(args, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
    EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("Initialize engine version") != std::string::npos; },
                                 kPatienceMs))
      << ReadWholeFile(Path("stdout.txt"));
    // The first level loads before the loop; let it run frames for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    player.Signal(SIGINT);
    EXPECT_EQ(0, player.Wait(kPatienceMs));
    const std::string text = ReadWholeFile(log);
    EXPECT_EQ(c.fails, text.find("Creating NavMesh failed") != std::string::npos) << text;
    if (!c.fails)
    {
      EXPECT_EQ(std::string::npos, text.find("rror")) << text;
    }
    EXPECT_NE(std::string::npos, text.find("Close requested by a signal")) << text;
  }
}

namespace
{
// A package of one "$randomseed" input (identifier 7) and one output
// (identifier 3) of noise seeded by it, 4 × 4 pixels.
std::vector<uint8_t> NoisePackage()
{
  using namespace ProceduralKit;
  Package package;
  PackageInput seed;
  seed.identifier = 7;
  seed.type = 4;
  seed.name = "$randomseed";
  seed.value[0] = 5;
  PackageInput size;
  size.identifier = 8;
  size.type = 8;
  size.name = "$outputsize";
  size.value[0] = size.value[1] = 2;
  package.inputs = {seed, size};
  PackageOutput output;
  output.identifier = 3;
  output.reads = {7, 8};
  Node noise;
  noise.op = kNodeNoise;
  noise.parameters[0].kind = kParameterInput;
  noise.parameters[0].readSlot = 0;
  noise.parameters[1].literal[0] = 4.0f;
  output.nodes = {noise};
  package.outputs = {output};
  return WritePackage(package);
}

enum class ProceduralVariant
{
  kGenerates,
  kDamagedTexture,
  kPackageNeverLinks,
};

// Writes a mainData of default global managers whose single level holds a
// procedural package archive, a procedural material with the package's two
// inputs and a procedural texture of the material. Damaged, the stored
// texture's width (at byte 32 of its data: empty name, material reference,
// output id, Type, AlphaSource, Format) lies beyond any texture size.
bool WriteProceduralMainData(const std::string& path, ProceduralVariant variant)
{
  return WriteWithPlayerClasses([&] {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot)))
      build->levels = {"Assets/Procedural.scene"};
    if (MonoManager* scripts = dynamic_cast<MonoManager*>(managers.Get(kMonoManagerSlot)))
      scripts->SetAssemblyNames({kEngineAssemblyName, ""});
    DataScene scene;
    auto* archive = static_cast<SubstanceArchive*>(
      CreateObjectOfClass(SubstanceArchive::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* material = static_cast<ProceduralMaterial*>(
      CreateObjectOfClass(ProceduralMaterial::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* texture = static_cast<ProceduralTexture*>(
      CreateObjectOfClass(ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    for (Object* object : std::initializer_list<Object*>{archive, material, texture})
      scene.AddObject(*object);
    if (variant == ProceduralVariant::kPackageNeverLinks)
    {
      archive->GetPackageData().resize_initialized(5, uint8_t(0xA5));
    }
    else
    {
      const std::vector<uint8_t> package = NoisePackage();
      archive->GetPackageData().assign(package.data(), package.data() + package.size());
    }
    material->SetName("Procedural");
    material->SetSubstancePackage(archive);
    material->GetTextures() = {texture};
    SubstanceInput seed;
    seed.name = "$randomseed";
    seed.internalType = 4;
    seed.internalIndex = 0;
    seed.internalIdentifier = 7;
    seed.value.scalar[0] = 5.0f;
    seed.alteredTexturesUID = {3};
    SubstanceInput size;
    size.name = "$outputsize";
    size.internalType = 8;
    size.internalIndex = 1;
    size.internalIdentifier = 8;
    size.value.scalar[0] = size.value.scalar[1] = 2.0f;
    size.alteredTexturesUID = {3};
    material->GetInputs() = {seed, size};
    texture->SetMaterial(material);
    texture->SetSubstanceTextureUID(uint64_t(3) << 32);
    scene.AddTo(writer, kFirstScenePathID);
    std::vector<uint8_t> bytes = writer.Write();
    // The texture was made last: its path id and data come last.
    constexpr size_t kWidthOffset = 32;
    if (bytes.empty() || writer.GetLayout().objectOffsets.empty())
      return false;
    if (variant == ProceduralVariant::kDamagedTexture)
      bytes[writer.GetLayout().objectOffsets.back() + kWidthOffset + 1] = 0x7F;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
  });
}
}

// A level's procedural material, its package and texture are read and
// integrated in the player; the level load waits while the material links on
// the generator thread and generates, with nothing logged. A texture whose
// stored width is out of range shows that the level's texture really is read;
// a package that never links is given up by the load's wait, which says so.
TEST_F(PlayerSmoke, LoadsAFirstLevelHoldingAProceduralMaterialWithItsPackageAndTexture)
{
  LinkRuntime();
  const struct
  {
    ProceduralVariant variant;
    const char* name;
    const char* expected;
  } variants[] = {
    {ProceduralVariant::kGenerates, "procedural", nullptr},
    {ProceduralVariant::kDamagedTexture, "procedural-damaged", "has invalid stored texture parameters"},
    {ProceduralVariant::kPackageNeverLinks, "procedural-unlinked", "Substance failed to integrate"},
  };
  for (const auto& v : variants)
  {
    SCOPED_TRACE(v.name);
    ASSERT_TRUE(WriteProceduralMainData(m_Data + "/mainData", v.variant));
    const std::string log = Path((std::string(v.name) + ".log").c_str());
    ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
    EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("Initialize engine version") != std::string::npos; },
                                 kPatienceMs))
      << ReadWholeFile(Path("stdout.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.Signal(SIGINT);
    EXPECT_EQ(0, player.Wait(kPatienceMs));
    const std::string text = ReadWholeFile(log);
    if (v.expected != nullptr)
      EXPECT_NE(std::string::npos, text.find(v.expected)) << text;
    else
      EXPECT_EQ(std::string::npos, text.find("rror")) << text;
    EXPECT_NE(std::string::npos, text.find("Close requested by a signal")) << text;
  }
}

namespace
{
// Writes a mainData whose single level is a physics scene with the scripts
// of the assembly: "Floor", a static box with a PhysicsLogger, under "Crate",
// a falling box whose CrateLifter moves it away some steps after it lands;
// "Volume", a trigger box with a PhysicsLogger, above which "Ball" falls;
// and "Hanger", a body held by a fixed joint to the world that its weight
// overloads, with a JointLogger.
// The first level of a mainData with its game scripts: the managers name the
// level and the assembly, each script asset goes into sharedassets0.assets.
class ScriptedLevelWriter
{
public:
  ScriptedLevelWriter(const char* level, const std::string& assembly) : m_Managers(m_Writer, {}), m_Assembly(assembly)
  {
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(m_Managers.Get(kBuildSettingsSlot)))
      build->levels = {level};
    if (MonoManager* scripts = dynamic_cast<MonoManager*>(m_Managers.Get(kMonoManagerSlot)))
      scripts->SetAssemblyNames({kEngineAssemblyName, "", m_Assembly.c_str()});
  }
  ~ScriptedLevelWriter()
  {
    for (StoredScriptAsset* asset : m_Assets)
      DeleteObject(asset);
  }
  ScriptedLevelWriter(const ScriptedLevelWriter&) = delete;
  ScriptedLevelWriter& operator=(const ScriptedLevelWriter&) = delete;

  // The script asset of the class BrimoTests.<name>; answers its instance id.
  int32_t Script(const char* name)
  {
    StoredScriptAsset* asset = MakeStoredObject<StoredScriptAsset>();
    asset->SetName(name);
    asset->m_ClassName = name;
    asset->m_Namespace = "BrimoTests";
    asset->m_AssemblyName = m_Assembly.c_str();
    const int64_t pathID = int64_t(m_Assets.size()) + 1;
    m_Writer.MapReference(asset->GetInstanceID(), m_Writer.AddExternal("sharedassets0.assets"), pathID);
    m_Shared.AddObject(pathID, *asset);
    m_Assets.push_back(asset);
    return asset->GetInstanceID();
  }
  bool Write(const DataScene& scene, const std::string& path)
  {
    scene.AddTo(m_Writer, kFirstScenePathID);
    return m_Shared.WriteToFile((fs::path(path).parent_path() / "sharedassets0.assets").string()) && m_Writer.WriteToFile(path);
  }

private:
  SerializedFileWriter m_Writer;
  GlobalManagerSet m_Managers;
  SerializedFileWriter m_Shared;
  std::string m_Assembly;
  std::vector<StoredScriptAsset*> m_Assets;
};

bool WritePhysicsMainData(const std::string& path, const std::string& assembly)
{
  return WriteWithPlayerClasses([&] {
    ScriptedLevelWriter level("Assets/Physics.scene", assembly);
    const int32_t logger = level.Script("PhysicsLogger");
    const int32_t lifter = level.Script("CrateLifter");
    const int32_t jointLogger = level.Script("JointLogger");

    DataScene scene;
    GameObject& floor = scene.AddGameObject("Floor", Vector3f(0.0f, -0.5f, 0.0f));
    static_cast<BoxCollider&>(scene.AddComponent(floor, BoxCollider::kClassID)).SetSize(Vector3f(20, 1, 20));
    scene.AddScript(floor, logger);
    GameObject& crate = scene.AddGameObject("Crate", Vector3f(0.0f, 2.0f, 0.0f));
    scene.AddComponent(crate, Rigidbody::kClassID);
    scene.AddComponent(crate, BoxCollider::kClassID);
    scene.AddScript(crate, lifter);
    GameObject& volume = scene.AddGameObject("Volume", Vector3f(30.0f, 0.0f, 0.0f));
    BoxCollider& trigger = static_cast<BoxCollider&>(scene.AddComponent(volume, BoxCollider::kClassID));
    trigger.SetSize(Vector3f(4, 1, 4));
    trigger.SetIsTrigger(true);
    scene.AddScript(volume, logger);
    GameObject& ball = scene.AddGameObject("Ball", Vector3f(30.0f, 3.0f, 0.0f));
    scene.AddComponent(ball, Rigidbody::kClassID);
    scene.AddComponent(ball, SphereCollider::kClassID);
    GameObject& hanger = scene.AddGameObject("Hanger", Vector3f(-30.0f, 3.0f, 0.0f));
    scene.AddComponent(hanger, Rigidbody::kClassID);
    static_cast<FixedJoint&>(scene.AddComponent(hanger, FixedJoint::kClassID)).SetBreakForce(5.0f);
    scene.AddScript(hanger, jointLogger);
    return level.Write(scene, path);
  });
}
}

// A scripted physics scene in the player: the floor's script hears the
// falling crate arrive and, once the crate's own script has moved it away,
// leave; the trigger volume's script hears the ball enter, stay and leave;
// the hanger's joint breaks under its weight, its script hears the impulse
// and finds the joint gone.
TEST_F(PlayerSmoke, ScriptsHearCollisionsAndTriggersOfAFallingCrateAndBall)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WritePhysicsMainData(m_Data + "/mainData", "LevelProbe.dll"));
  const std::string log = Path("physics.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      const std::string text = ReadWholeFile(log);
      return text.find("PhysicsLogger Floor OnCollisionExit") != std::string::npos &&
             text.find("PhysicsLogger Volume OnTriggerExit Ball") != std::string::npos &&
             text.find("JointLogger Hanger joint left") != std::string::npos;
    },
    kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  const auto at = [&](const char* line) { return text.find(line); };
  EXPECT_LT(at("PhysicsLogger Floor OnCollisionEnter\n"), at("CrateLifter lifts the crate\n")) << text;
  EXPECT_LT(at("CrateLifter lifts the crate\n"), at("PhysicsLogger Floor OnCollisionExit\n")) << text;
  EXPECT_LT(at("PhysicsLogger Volume OnTriggerEnter Ball\n"), at("PhysicsLogger Volume OnTriggerStay Ball\n")) << text;
  EXPECT_LT(at("PhysicsLogger Volume OnTriggerStay Ball\n"), at("PhysicsLogger Volume OnTriggerExit Ball\n")) << text;
  // The weight of 1 at 9.81 over a fixed step of 0.02.
  const std::smatch broke = [&] {
    std::smatch m;
    std::regex_search(text, m, std::regex("JointLogger Hanger OnJointBreak ([0-9.]+)\n"));
    return m;
  }();
  ASSERT_EQ(2u, broke.size()) << text;
  EXPECT_NEAR(9.81f * 0.02f, std::stof(broke[1]), 0.01f) << text;
  EXPECT_LT(at("JointLogger Hanger joint at load True\n"), at("JointLogger Hanger OnJointBreak")) << text;
  EXPECT_LT(at("JointLogger Hanger OnJointBreak"), at("JointLogger Hanger joint left False\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

namespace
{
// Writes a mainData whose single level has a floor and, side by side, two
// flights of six steps from z = 2 (risers of 0.25 at x = -5 and of 0.5 at
// x = 5), each with a character controller of the stored defaults above the
// floor in front of it, walked by a ControllerWalker.
bool WriteControllerMainData(const std::string& path, const std::string& assembly)
{
  return WriteWithPlayerClasses([&] {
    ScriptedLevelWriter level("Assets/Controllers.scene", assembly);
    const int32_t walkerScript = level.Script("ControllerWalker");

    DataScene scene;
    GameObject& floor = scene.AddGameObject("Floor", Vector3f(0.0f, -0.5f, 0.0f));
    static_cast<BoxCollider&>(scene.AddComponent(floor, BoxCollider::kClassID)).SetSize(Vector3f(40, 1, 80));
    const auto flight = [&](const char* walker, float x, float riser) {
      for (int i = 0; i < 6; ++i)
      {
        const float front = 2.0f + 0.5f * float(i), height = riser * float(i + 1);
        GameObject& step = scene.AddGameObject("Step", Vector3f(x, height * 0.5f, (front + 30.0f) * 0.5f));
        static_cast<BoxCollider&>(scene.AddComponent(step, BoxCollider::kClassID)).SetSize(Vector3f(4, height, 30.0f - front));
      }
      GameObject& body = scene.AddGameObject(walker, Vector3f(x, 1.5f, 0.0f));
      scene.AddComponent(body, CharacterController::kClassID);
      scene.AddScript(body, walkerScript);
    };
    flight("LowStairs", -5.0f, 0.25f);
    flight("HighStairs", 5.0f, 0.5f);
    return level.Write(scene, path);
  });
}
}

// Scripted character controllers in the player, with the stored defaults
// (step offset 0.3, slope limit 45): both land on the floor with the below
// flag and hear it touched; one climbs the flight of 0.25 risers, the other
// is stopped by the first 0.5 riser.
TEST_F(PlayerSmoke, ScriptedControllersLandAndClimbOnlyTheLowStairs)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WriteControllerMainData(m_Data + "/mainData", "LevelProbe.dll"));
  const std::string log = Path("controllers.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      const std::string text = ReadWholeFile(log);
      return text.find("ControllerWalker LowStairs walked to") != std::string::npos &&
             text.find("ControllerWalker HighStairs walked to") != std::string::npos;
    },
    kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  for (const char* walker : {"LowStairs", "HighStairs"})
  {
    const std::string name(walker);
    EXPECT_NE(std::string::npos, text.find("ControllerWalker " + name + " landed flags 4 step 0.3 slope 45\n")) << text;
    EXPECT_NE(std::string::npos, text.find("ControllerWalker " + name + " OnControllerColliderHit Floor by " + name + "\n")) << text;
  }
  const auto walked = [&](const char* walker) {
    std::smatch m;
    const std::string pattern = std::string("ControllerWalker ") + walker + " walked to y ([-0-9.]+) z ([-0-9.]+)\n";
    EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << text;
    return m.size() == 3 ? std::make_pair(std::stof(m[1]), std::stof(m[2])) : std::make_pair(0.0f, 0.0f);
  };
  const auto [lowY, lowZ] = walked("LowStairs");
  EXPECT_GT(lowY, 2.4f) << text;
  EXPECT_GT(lowZ, 5.0f) << text;
  const auto [highY, highZ] = walked("HighStairs");
  EXPECT_LT(highY, 1.2f) << text;
  EXPECT_LT(highZ, 2.0f) << text;
  EXPECT_NE(std::string::npos, text.find("ControllerWalker HighStairs OnControllerColliderHit Step")) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

namespace
{
// Writes a mainData whose single level has a floor and a 1000 kg box car
// facing +z on four stored wheel colliders (children of the body), driven by
// a CarDriver.
bool WriteCarMainData(const std::string& path, const std::string& assembly)
{
  return WriteWithPlayerClasses([&] {
    ScriptedLevelWriter level("Assets/Car.scene", assembly);
    const int32_t driverScript = level.Script("CarDriver");

    DataScene scene;
    GameObject& floor = scene.AddGameObject("Floor", Vector3f(0.0f, -0.5f, 0.0f));
    static_cast<BoxCollider&>(scene.AddComponent(floor, BoxCollider::kClassID)).SetSize(Vector3f(200, 1, 200));
    GameObject& car = scene.AddGameObject("Car", Vector3f(0.0f, 1.0f, 0.0f));
    static_cast<Rigidbody&>(scene.AddComponent(car, Rigidbody::kClassID)).SetMass(1000.0f);
    static_cast<BoxCollider&>(scene.AddComponent(car, BoxCollider::kClassID)).SetSize(Vector3f(2, 0.5f, 4));
    const struct
    {
      const char* name;
      Vector3f place;
    } wheels[] = {{"FrontLeft", {-0.9f, -0.2f, 1.5f}}, {"FrontRight", {0.9f, -0.2f, 1.5f}},
                  {"RearLeft", {-0.9f, -0.2f, -1.5f}}, {"RearRight", {0.9f, -0.2f, -1.5f}}};
    for (const auto& w : wheels)
    {
      GameObject& hub = scene.AddGameObject(w.name, w.place, &car);
      WheelCollider& wheel = static_cast<WheelCollider&>(scene.AddComponent(hub, WheelCollider::kClassID));
      wheel.SetRadius(0.4f);
      wheel.SetSuspensionDistance(0.3f);
      wheel.SetSuspensionSpring(JointSpring{35000.0f, 4500.0f, 0.0f});
      wheel.SetMass(20.0f);
    }
    scene.AddScript(car, driverScript);
    return level.Write(scene, path);
  });
}
}

// A scripted four-wheel car in the player: it rests on its suspension with
// its wheels on the floor, drives forward under motor torque, turns with a
// steer angle and stops under brake torque.
TEST_F(PlayerSmoke, AScriptedCarRestsDrivesTurnsAndStopsOnItsWheels)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WriteCarMainData(m_Data + "/mainData", "LevelProbe.dll"));
  const std::string log = Path("car.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("CarDriver stopped") != std::string::npos; }, kPatienceMs))
      << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("CarDriver rests at y ([-0-9.]+) grounded True True on Floor force ([0-9]+)\n")))
      << text;
  EXPECT_NEAR(0.83f, std::stof(m[1]), 0.03f) << text;
  EXPECT_NEAR(2452.0f, std::stof(m[2]), 100.0f) << text;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("CarDriver drove to x ([-0-9.]+) z ([-0-9.]+) rpm ([0-9]+)\n"))) << text;
  EXPECT_NEAR(0.0f, std::stof(m[1]), 0.1f) << text;
  EXPECT_GT(std::stof(m[2]), 2.0f) << text;
  EXPECT_GT(std::stof(m[3]), 30.0f) << text;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("CarDriver turned to x ([-0-9.]+) z ([-0-9.]+) steer 20.00\n"))) << text;
  EXPECT_GT(std::stof(m[1]), 0.2f) << text;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("CarDriver stopped moving ([-0-9.]+) rpm 0\n"))) << text;
  EXPECT_LT(std::stof(m[1]), 0.01f) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

namespace
{
// Writes a mainData whose level holds a weightless arm on a hinge at its
// left end, driven by a HingeSpinner, and away from it a thin 6 x 6 cloth
// grid (0.2 apart) in the xz plane at (0, 3, 0) beside the bar "Bar" along
// its near edge, pulled apart by a ClothTearer.
bool WriteHingeAndClothMainData(const std::string& path, const std::string& assembly)
{
  return WriteWithPlayerClasses([&] {
    ScriptedLevelWriter level("Assets/HingeAndCloth.scene", assembly);
    const int32_t spinner = level.Script("HingeSpinner");
    const int32_t tearer = level.Script("ClothTearer");
    DataScene scene;
    GameObject& arm = scene.AddGameObject("Arm", Vector3f(10.5f, 2.0f, 0.0f));
    static_cast<Rigidbody&>(scene.AddComponent(arm, Rigidbody::kClassID)).SetUseGravity(false);
    static_cast<BoxCollider&>(scene.AddComponent(arm, BoxCollider::kClassID)).SetSize(Vector3f(1.0f, 0.1f, 0.1f));
    static_cast<HingeJoint&>(scene.AddComponent(arm, HingeJoint::kClassID)).SetAnchor(Vector3f(-0.5f, 0.0f, 0.0f));
    scene.AddScript(arm, spinner);

    GameObject& bar = scene.AddGameObject("Bar", Vector3f(0.5f, 3.0f, -0.05f));
    static_cast<BoxCollider&>(scene.AddComponent(bar, BoxCollider::kClassID)).SetSize(Vector3f(1.2f, 0.1f, 0.1f));
    Mesh* grid = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    scene.AddObject(*grid);
    grid->SetName("Grid");
    MeshContents contents;
    for (int z = 0; z < 6; ++z)
      for (int x = 0; x < 6; ++x)
        contents.positions.push_back(Vector3f(0.2f * float(x), 0.0f, 0.2f * float(z)));
    for (int z = 0; z < 5; ++z)
      for (int x = 0; x < 5; ++x)
      {
        const uint16_t a = uint16_t(z * 6 + x), b = uint16_t(a + 1), c = uint16_t(a + 6), d = uint16_t(c + 1);
        contents.indices.insert(contents.indices.end(), {a, c, b, b, c, d});
      }
    contents.normals.assign(contents.positions.size(), Vector3f(0, 1, 0));
    FillMesh(*grid, contents);
    GameObject& sheet = scene.AddGameObject("Sheet", Vector3f(0.0f, 3.0f, 0.0f));
    InteractiveCloth& cloth = static_cast<InteractiveCloth&>(scene.AddComponent(sheet, InteractiveCloth::kClassID));
    cloth.SetThickness(0.02f);
    cloth.SetMeshReference(grid);
    scene.AddScript(sheet, tearer);
    return level.Write(scene, path);
  });
}
}

// Scripts in the player drive a hinge's motor and tear a cloth: the arm's
// angle grows quarter second by quarter second, at most at the motor's 90
// degrees a second; the cloth, pulled at every fixed step, tears and says so.
TEST_F(PlayerSmoke, AScriptedHingeMotorTurnsAndAScriptTearsACloth)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WriteHingeAndClothMainData(m_Data + "/mainData", "LevelProbe.dll"));
  const std::string log = Path("hinge-cloth.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  const auto angles = [](const std::string& text) {
    std::vector<float> found;
    const std::regex line("HingeSpinner angle ([-0-9.]+)\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
      found.push_back(std::stof((*it)[1]));
    return found;
  };
  EXPECT_TRUE(player.WaitUntil(
    [&] {
      const std::string text = ReadWholeFile(log);
      return angles(text).size() == 4 && (text.find("ClothTearer torn") != std::string::npos ||
                                          text.find("ClothTearer never tore") != std::string::npos);
    },
    kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, text.find("HingeSpinner motor 90 True\n")) << text;
  const std::vector<float> turned = angles(text);
  ASSERT_EQ(4u, turned.size()) << text;
  for (size_t i = 1; i < turned.size(); ++i)
    EXPECT_GT(turned[i], turned[i - 1]) << text;
  EXPECT_GT(turned[0], 5.0f) << text;
  EXPECT_GT(turned[3], 45.0f) << text;
  EXPECT_LT(turned[3], 95.0f) << "no more than a quarter turn in a second" << text;

  EXPECT_NE(std::string::npos, text.find("ClothTearer holds 36 vertices, torn False\n")) << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("ClothTearer torn after ([0-9]+) pulls, ([0-9]+) vertices\n"))) << text;
  EXPECT_GT(std::stoi(m[2]), 36) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

// A level whose script sends a NavMeshAgent across the mesh: the player's
// log shows the agent's position changing over frames until it arrives.
TEST_F(PlayerSmoke, AnAgentWalksToTheDestinationItsScriptSets)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WriteNavigationMainData(m_Data + "/mainData", NavTwoByTwo().set.Build(), "LevelProbe.dll"));
  const std::string log = Path("walker.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("NavWalker arrived at") != std::string::npos; },
                               kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, text.find("NavWalker start at 2.0 2.0 destination set True\n")) << text;
  // Each logged position is a metre on from the one before, towards (17, 17).
  const std::regex step("NavWalker at ([-0-9.]+) ([-0-9.]+)\n");
  std::vector<std::pair<float, float>> positions;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), step); it != std::sregex_iterator(); ++it)
    positions.emplace_back(std::stof((*it)[1]), std::stof((*it)[2]));
  ASSERT_GE(positions.size(), 10u) << text;
  for (size_t i = 1; i < positions.size(); ++i)
    EXPECT_GT(positions[i].first + positions[i].second, positions[i - 1].first + positions[i - 1].second) << i;
  const std::smatch arrived = [&] {
    std::smatch m;
    std::regex_search(text, m, std::regex("NavWalker arrived at ([-0-9.]+) ([-0-9.]+)\n"));
    return m;
  }();
  ASSERT_EQ(3u, arrived.size()) << text;
  EXPECT_NEAR(17.0f, std::stof(arrived[1]), 0.6f);
  EXPECT_NEAR(17.0f, std::stof(arrived[2]), 0.6f);
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

// The bundled sample as the sample command runs it: the first level's script
// logs its stored fields, then its messages and coroutine frame by frame.
TEST_F(PlayerSmoke, TheSampleGameLogsItsStoredFieldsMessagesAndCoroutineSteps)
{
  const std::string log = Path("sample.log");
  ChildProcess player({BuildDir() + "/BrimoPlayer", "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("SampleGame LateUpdate 3") != std::string::npos; },
                               kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  auto at = [&](const std::string& part) {
    const size_t found = text.find(part + "\n");
    EXPECT_NE(std::string::npos, found) << part << "\n" << text;
    return found;
  };
  // The values the level stored, not the script's defaults (1, "default", 0.5).
  const size_t awake = at("SampleGame Awake count=7 greeting=stored hello speed=2.5");
  // Each line follows the one before it.
  const std::vector<std::string> order{
    "SampleGame Start", "SampleGame coroutine step 1 after Update 0",
    "SampleGame Update 1", "SampleGame LateUpdate 1",
    "SampleGame Update 2", "SampleGame coroutine step 2 after Update 2", "SampleGame LateUpdate 2",
    "SampleGame Update 3", "SampleGame coroutine step 3 after Update 3", "SampleGame LateUpdate 3"};
  size_t previous = awake;
  for (const std::string& line : order)
  {
    const size_t found = at(line);
    EXPECT_LT(previous, found) << line;
    previous = found;
  }
  // Fixed steps follow the fixed clock: they come after Start, in order.
  EXPECT_LT(at("SampleGame Start"), at("SampleGame FixedUpdate 1"));
  EXPECT_LT(at("SampleGame FixedUpdate 1"), at("SampleGame FixedUpdate 2"));
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}

// Registered to run under xvfb-run; skipped without a display. The screen
// preferences choose the first window's size. With the resolution dialog off
// (the sample data's setting) the selector first rewrites them with the
// player settings' defaults (1024 x 768), so a size stored by an earlier run
// does not survive. Xvfb has no window manager, so the X window is exactly
// the client area.
TEST_F(PlayerSmoke, OpensItsWindowAtTheStoredPreferenceSize)
{
#ifndef BRIMO_XDOTOOL
  GTEST_SKIP() << "needs xdotool";
#else
  if (getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  MakeDataFolder();
  const std::string registry = RegistryWithWindowSize(800, 600);

  const std::string log = Path("player.log");
  ChildProcess player({m_Player, "-logfile", log}, {"BRIMO_LOG_FILE", "SDL_VIDEODRIVER", "BRIMO_REGISTRY_ROOT=" + registry},
                      Path("stdout.txt"));
  // Waits for the events themselves, each with its own patience: the engine
  // starting (slow under the sanitizers on a busy machine), then the
  // player's own window being mapped, which xdotool's --sync polls for.
  // Polling a name-only search against one deadline from launch let a slow
  // start use up the patience before the window could exist.
  const bool started = player.WaitUntil(
    [&] { return ReadWholeFile(log).find("Initialize engine version") != std::string::npos; }, kPatienceMs);
  std::string geometry;
  bool shown = false;
  if (started)
  {
    ChildProcess query({BRIMO_XDOTOOL, "search", "--sync", "--onlyvisible", "--pid", std::to_string(player.Pid()), "--name",
                        "^Brimo Sample$", "getwindowgeometry", "--shell"},
                       {}, Path("geometry.txt"));
    shown = query.Wait(kPatienceMs) == 0;
    geometry = ReadWholeFile(Path("geometry.txt"));
  }
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs)) << ReadWholeFile(log);
  ASSERT_TRUE(started) << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  ASSERT_TRUE(shown) << geometry << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  EXPECT_NE(std::string::npos, geometry.find("WIDTH=1024\n")) << geometry;
  EXPECT_NE(std::string::npos, geometry.find("HEIGHT=768\n")) << geometry;
  const std::string text = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, text.find("desktop: ")) << text;
  EXPECT_EQ(std::string::npos, text.find("Screen: could not")) << text;
#endif
}

namespace
{
// A mainData whose single level holds "Synced": a network view with scene id
// 1 and the NetSync script of the assembly.
bool WriteNetworkMainData(const std::string& path, const std::string& assembly)
{
  return WriteWithPlayerClasses([&] {
    ScriptedLevelWriter level("Assets/Network.scene", assembly);
    const int32_t script = level.Script("NetSync");
    DataScene scene;
    GameObject& synced = scene.AddGameObject("Synced", Vector3f(0.0f, 0.0f, 0.0f));
    static_cast<NetworkView&>(scene.AddComponent(synced, NetworkView::kClassID)).SetViewID(NetworkViewID::Scene(1, 0));
    scene.AddScript(synced, script);
    return level.Write(scene, path);
  });
}

// What a NetSync client read: each value, and whether any state's vector
// differed from its float.
struct NetSyncReads
{
  std::vector<int32_t> values;
  bool allSame = true;
};

NetSyncReads ReadsIn(const std::string& log)
{
  NetSyncReads reads;
  const std::regex line("NetSync read (-?[0-9]+) (same|differs)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
  {
    reads.values.push_back(std::stoi((*it)[1].str()));
    reads.allSame = reads.allSame && (*it)[2].str() == "same";
  }
  return reads;
}

// The number after the text in the log, -1 when the text is not there.
int32_t NumberAfter(const std::string& log, const std::string& text)
{
  const size_t at = log.find(text);
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + text.size());
}
}

// Three players over 127.0.0.1, one serving and two connecting, run the
// NetSync script: the connection lists and the clients' external addresses,
// a script-serialised float and vector arriving unchanged, a closed group
// stopping the updates, and a player out of scope getting none while the
// other still does.
TEST_F(PlayerSmoke, ThreePlayersSynchroniseAViewThroughItsScriptOverLoopback)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WriteNetworkMainData(m_Data + "/mainData", "LevelProbe.dll"));
  const std::string serverLog = Path("server.log"), firstLog = Path("first.log"), secondLog = Path("second.log");
  const auto start = [&](const std::string& log, const std::string& role, int32_t port) {
    return std::make_unique<ChildProcess>(
      std::vector<std::string>{m_Player, "-batchmode", "-logfile", log},
      std::vector<std::string>{"BRIMO_LOG_FILE", "BRIMO_TEST_NET_ROLE=" + role, "BRIMO_TEST_NET_PORT=" + std::to_string(port)},
      log + ".stdout");
  };
  const auto logged = [](const std::string& log, const std::string& text) {
    return ReadWholeFile(log).find(text) != std::string::npos;
  };
  std::unique_ptr<ChildProcess> server = start(serverLog, "server", 0);
  ASSERT_TRUE(server->WaitUntil([&] { return logged(serverLog, "NetSync server NoError on port "); }, kPatienceMs))
    << ReadWholeFile(serverLog) << ReadWholeFile(serverLog + ".stdout");
  const int32_t port = NumberAfter(ReadWholeFile(serverLog), "NetSync server NoError on port ");
  ASSERT_GT(port, 0);
  std::unique_ptr<ChildProcess> first = start(firstLog, "client", port);
  EXPECT_TRUE(server->WaitUntil([&] { return logged(serverLog, "NetSync connections [1@"); }, kPatienceMs))
    << ReadWholeFile(serverLog) << ReadWholeFile(firstLog);
  std::unique_ptr<ChildProcess> second = start(secondLog, "client", port);
  EXPECT_TRUE(server->WaitUntil([&] { return logged(serverLog, "NetSync done after "); }, kPatienceMs))
    << ReadWholeFile(serverLog) << ReadWholeFile(firstLog) << ReadWholeFile(secondLog);
  const int32_t done = NumberAfter(ReadWholeFile(serverLog), "NetSync done after ");
  // The second client reads up to the last state of the last phase.
  EXPECT_TRUE(second->WaitUntil(
    [&] {
      const std::vector<int32_t> values = ReadsIn(ReadWholeFile(secondLog)).values;
      return !values.empty() && values.back() >= done;
    },
    kPatienceMs))
    << ReadWholeFile(secondLog);
  for (ChildProcess* player : {second.get(), first.get(), server.get()})
  {
    player->Signal(SIGINT);
    EXPECT_EQ(0, player->Wait(kPatienceMs));
  }

  const std::string serverText = ReadWholeFile(serverLog);
  const std::string firstText = ReadWholeFile(firstLog);
  const std::string secondText = ReadWholeFile(secondLog);
  for (const std::string* text : {&serverText, &firstText, &secondText})
  {
    EXPECT_NE(std::string::npos, text->find("NetSync observes itself True Unreliable")) << *text;
    EXPECT_NE(std::string::npos, text->find("NetSync external before '' 0")) << *text;
  }
  // Each client learns the address the server saw: 127.0.0.1 and its own port.
  const std::regex connected("NetSync connected external (\\S+) ([0-9]+) own ([0-9]+)");
  std::string clientPorts[2];
  for (int32_t i = 0; i < 2; ++i)
  {
    const std::string& text = i == 0 ? firstText : secondText;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, connected)) << text;
    EXPECT_EQ("127.0.0.1", m[1].str());
    EXPECT_EQ(m[3].str(), m[2].str());
    clientPorts[i] = m[2].str();
    EXPECT_NE(std::string::npos, text.find("NetSync connections [0@127.0.0.1:" + std::to_string(port) + "]")) << text;
  }
  EXPECT_NE(std::string::npos, serverText.find("NetSync connections [1@127.0.0.1:" + clientPorts[0] + "]")) << serverText;
  EXPECT_NE(std::string::npos, serverText.find("NetSync connections [1@127.0.0.1:" + clientPorts[0] +
                                               ",2@127.0.0.1:" + clientPorts[1] + "]"))
    << serverText;

  // Closing group 2 stopped the state passes; the first client, out of scope
  // since, read nothing after it; the second read on to the end.
  const int32_t closed = NumberAfter(serverText, "NetSync group 2 closed after ");
  ASSERT_GT(closed, 0) << serverText;
  EXPECT_NE(std::string::npos, serverText.find("NetSync wrote while closed 0")) << serverText;
  EXPECT_NE(std::string::npos, serverText.find("NetSync scope off for 1 True")) << serverText;
  const NetSyncReads firstReads = ReadsIn(firstText), secondReads = ReadsIn(secondText);
  EXPECT_TRUE(firstReads.allSame && secondReads.allSame) << firstText << secondText;
  ASSERT_FALSE(firstReads.values.empty()) << firstText;
  EXPECT_LE(firstReads.values.back(), closed) << firstText;
  EXPECT_TRUE(std::any_of(firstReads.values.begin(), firstReads.values.end(), [&](int32_t n) { return n > 0; }));
  EXPECT_TRUE(std::any_of(secondReads.values.begin(), secondReads.values.end(), [&](int32_t n) { return n > closed; }))
    << secondText;
}

namespace
{
// Writes a mainData whose level holds the looping particle system "Sparks"
// (not playing on awake, 50 particles a second) with a ParticleMover.
bool WriteParticleMoverMainData(const std::string& path, const std::string& assembly)
{
  return WriteWithPlayerClasses([&] {
    ScriptedLevelWriter level("Assets/Sparks.scene", assembly);
    const int32_t mover = level.Script("ParticleMover");
    DataScene scene;
    GameObject& sparks = scene.AddGameObject("Sparks", Vector3f(0.0f, 0.0f, 0.0f));
    ParticleSystem& system = static_cast<ParticleSystem&>(scene.AddComponent(sparks, ParticleSystem::kClassID));
    system.SetPlayOnAwake(false);
    system.SetLoop(true);
    system.SetEmissionRate(50.0f);
    scene.AddScript(sparks, mover);
    return level.Write(scene, path);
  });
}
}

// A script in the player plays a looping particle system, moves its live
// particles with SetParticles and reads them back a frame later: every
// position it wrote comes back from GetParticles.
TEST_F(PlayerSmoke, AScriptMovesTheParticlesOfALoopingSystemAndReadsThemBack)
{
  LinkRuntime(BuildDir() + "/Tests/Managed/LevelProbe.dll");
  ASSERT_TRUE(WriteParticleMoverMainData(m_Data + "/mainData", "LevelProbe.dll"));
  const std::string log = Path("particles.log");
  ChildProcess player({m_Player, "-batchmode", "-logfile", log}, {"BRIMO_LOG_FILE"}, Path("stdout.txt"));
  EXPECT_TRUE(player.WaitUntil([&] { return ReadWholeFile(log).find("ParticleMover read back") != std::string::npos; }, kPatienceMs))
    << ReadWholeFile(log) << ReadWholeFile(Path("stdout.txt"));
  player.Signal(SIGINT);
  EXPECT_EQ(0, player.Wait(kPatienceMs));

  const std::string text = ReadWholeFile(log);
  EXPECT_NE(std::string::npos, text.find("ParticleMover playing True, looping True\n")) << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("ParticleMover moved ([0-9]+) particles\n"))) << text;
  const int32_t moved = std::stoi(m[1]);
  EXPECT_GT(moved, 0) << text;
  std::string expected = "ParticleMover read back " + std::to_string(moved) + ":";
  for (int32_t i = 0; i < moved; ++i)
    expected += " (" + std::to_string(i) + ".0 10.0 0.0)";
  EXPECT_NE(std::string::npos, text.find(expected + "\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("rror")) << text;
}
