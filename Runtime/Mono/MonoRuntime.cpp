#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/InternalCallRegistration.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoThreadSanitizerLocks.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Threads/BlockingWait.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Platform/Win32/WinUser.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
  void* gMonoLibrary = nullptr;
  // The folder the runtime library was loaded from: its native helper
  // libraries sit beside it.
  LabeledString& MonoLibraryFolder()
  {
    static LabeledString folder;
    return folder;
  }
  RuntimeStartObserver gRuntimeStartObserver = nullptr;
  // Built on first use, so nothing runs before entry.
  MonoPathList& FullMonoPaths()
  {
    static MonoPathList paths;
    return paths;
  }

  // Absolute against the process's current folder, "." and ".." resolved.
  LabeledString FullPathName(const char* path)
  {
    if (path == nullptr || path[0] == '\0')
      return LabeledString();
    LabeledString joined;
    if (path[0] != '/')
    {
      char cwd[4096];
      if (getcwd(cwd, sizeof(cwd)) == nullptr)
        return LabeledString();
      joined = cwd;
      joined += '/';
    }
    joined += path;

    std::vector<LabeledString> parts;
    size_t start = 0;
    while (start <= joined.size())
    {
      size_t end = joined.find('/', start);
      if (end == LabeledString::npos)
        end = joined.size();
      LabeledString part = joined.substr(start, end - start);
      if (part == "..")
      {
        if (!parts.empty())
          parts.pop_back();
      }
      else if (!part.empty() && part != ".")
      {
        parts.push_back(part);
      }
      start = end + 1;
    }
    LabeledString full;
    for (const LabeledString& part : parts)
    {
      full += '/';
      full += part;
    }
    return full.empty() ? LabeledString("/") : full;
  }

  void FreeMonoLibrary()
  {
    if (gMonoLibrary != nullptr)
      dlclose(gMonoLibrary);
    gMonoLibrary = nullptr;
  }

  // A started runtime owns threads and exit handlers inside its library:
  // unmapping it would pull code from under them, so it stays mapped. Its
  // symbols also become global: the runtime's native helper libraries
  // (libmono-native.so) resolve the embedding API from the process.
  void PinMonoLibrary(const char* libraryPath)
  {
    void* pinned = dlopen(libraryPath, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE | RTLD_GLOBAL);
    if (pinned != nullptr)
      dlclose(pinned);
  }

  // The runtime's plug-in lookup when it only offers a loader fallback.
  void* FallbackLoadPlugin(const char* name, int32_t flags, char**, void* userData)
  {
    // The runtime also comes here after its own probes of absolute paths (its
    // precompiled-image cache among them); those are not plug-in names.
    if (name == nullptr || name[0] == '/')
      return nullptr;
    MonoFindPluginCallback callback = reinterpret_cast<MonoFindPluginCallback>(userData);
    const char* path = callback(name);
    if (path == nullptr || path == name || strcmp(path, name) == 0)
      return nullptr;
    return dlopen(path, flags != 0 ? flags : RTLD_LAZY);
  }

  void* FallbackPluginSymbol(void* handle, const char* name, char**, void*)
  {
    return dlsym(handle, name);
  }

  void* FallbackClosePlugin(void* handle, void*)
  {
    dlclose(handle);
    return nullptr;
  }
}

bool LoadMono(const MonoPathList& monoPaths, const char* configDir, const char* libraryPath, const char*)
{
  return LoadMonoRuntime(monoPaths, configDir, libraryPath);
}

void UnloadMono()
{
  UnloadMonoRuntime();
}

bool LoadMonoRuntime(const MonoPathList& monoPaths, const char* configDir, const char* libraryPath)
{
  ChooseRuntimeSuspendPolicyForThreadSanitizer();
  gMonoLibrary = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (gMonoLibrary == nullptr)
  {
    AppendErrorDetails("Unable to load mono library from %s", libraryPath);
    return false;
  }
  MonoLibraryFolder() = DeleteLastPathNameComponent(libraryPath);
  if (!RouteRuntimeLocksPastSignalHolds(gMonoLibrary))
    WarningString("The runtime's locks could not be routed past the thread sanitizer's signal holds: a collection may stall");
  if (!BindMonoFunctions(gMonoLibrary))
  {
    FreeMonoLibrary();
    return false;
  }
  if (!InitializeMonoRuntime(monoPaths, configDir, GetCommandLineArgumentCount(), GetCommandLineArguments()))
  {
    AppendErrorDetails("mono: initialization failed");
    ClearMonoFunctions();
    FreeMonoLibrary();
    return false;
  }
  PinMonoLibrary(libraryPath);
  return true;
}

bool InitializeMonoRuntime(const MonoPathList& monoPaths, const char* configDir, int32_t argc, const char* const* argv)
{
  if (getenv("BRIMO_GIVE_CHANCE_TO_ATTACH_DEBUGGER") != nullptr)
    MessageBoxA(nullptr, "You can attach a debugger now if you want", "Debug", MB_OK);
  SetupMonoPaths(monoPaths, configDir);
  signal(SIGABRT, HandleAbortSignal);

  mono_set_signal_chaining(1);
  mono_set_defaults(0, mono_parse_default_optimizations(nullptr));
  MonoSetCommandLineArguments(argc, argv);

  // Before the JIT starts, so every assembly's symbol file, where one lies
  // beside it, gives stack frames their file and line.
  mono_debug_init(kMonoDebugFormatMono);
  MonoDomain* domain = mono_jit_init_version(kMonoRootDomainName, kMonoRuntimeVersion);
  if (domain == nullptr)
    return false;

  if (gRuntimeStartObserver != nullptr)
    gRuntimeStartObserver(domain);
  {
    // The runtime comes back from its start with this thread collector-safe,
    // and registering the main thread takes the collector's lock without
    // leaving that state. When the lock is held elsewhere (the finalizer
    // thread the start just made, a collection) the runtime would enter the
    // safe state a second time and abort the process ("Cannot transition
    // thread ... from STATE_BLOCKING with DO_BLOCKING"), so the registration
    // runs in the normal state.
    RunInRuntimeNormalState([](void*) { mono_thread_set_main(mono_thread_current()); }, nullptr);
  }
  // The main thread waits for the preload thread (and others that may start
  // a collection) in safe regions, or such a collection would wait for it.
  SetThreadSafeRegionFunctions(&EnterRuntimeSafeRegion, &LeaveRuntimeSafeRegion);
  // From here on an engine object's wrapper is held by a GC handle, and a
  // destroyed object cuts its wrapper off.
  InstallObjectScriptingHooks();
  // Game objects find scripts and ask about managed classes from here on.
  InstallScriptAssetHooks();
  InstallBehaviourHooks();
  SetScriptRuntimeMainThread();
  mono_brimo_set_embeddinghostname("Brimo");
  mono_runtime_unhandled_exception_policy_set(0);
  // The managed engine API, registered by the script bindings.
  RunInternalCallRegistration();
  return true;
}

void ParseMonoConfig(const char* configDir)
{
  // The configuration's library map sends the class libraries' native helper
  // names (System.Native and others) to "$mono_libdir/...". In a data folder
  // those libraries sit beside the runtime library, and the folder may have
  // been moved or installed anywhere since it was built: the map is resolved
  // against the folder the runtime was loaded from now, never a stored path.
  LabeledString config;
  const LabeledString& libraryFolder = MonoLibraryFolder();
  if (mono_config_parse_memory != nullptr && !libraryFolder.empty() && configDir != nullptr &&
      ReadStringFromFile(&config, AppendPathName(configDir, "mono/config")))
  {
    mono_config_parse_memory(ResolveMonoLibraryDir(config, libraryFolder).c_str());
    return;
  }
  if (mono_config_parse != nullptr)
    mono_config_parse(nullptr);
}

LabeledString ResolveMonoLibraryDir(std::string_view config, std::string_view libraryFolder)
{
  constexpr std::string_view kLibraryDir = "$mono_libdir";
  LabeledString resolved;
  size_t position = 0;
  for (size_t found; (found = config.find(kLibraryDir, position)) != std::string_view::npos; position = found + kLibraryDir.size())
  {
    resolved.append(config.substr(position, found - position));
    resolved.append(libraryFolder);
  }
  resolved.append(config.substr(position));
  return resolved;
}

void SetRuntimeStartObserver(RuntimeStartObserver observer)
{
  gRuntimeStartObserver = observer;
}

void SetupMonoPaths(const MonoPathList& monoPaths, const char* configDir)
{
  for (size_t i = 0; i < monoPaths.size(); ++i)
    LogPrintf("Mono path[%d] = '%s'\n", int32_t(i), monoPaths[i].c_str());
  mono_set_dirs(monoPaths.empty() ? nullptr : monoPaths[0].c_str(), configDir);
  ParseMonoConfig(configDir);
  mono_set_assemblies_path(JoinMonoPaths(monoPaths).c_str());
  StoreFullMonoPaths(monoPaths);
}

LabeledString JoinMonoPaths(const MonoPathList& monoPaths)
{
  LabeledString joined;
  for (size_t i = 0; i < monoPaths.size(); ++i)
  {
    if (i != 0)
      joined += ':';
    joined += monoPaths[i];
  }
  return joined;
}

void StoreFullMonoPaths(const MonoPathList& monoPaths)
{
  MonoPathList& full = FullMonoPaths();
  full.clear();
  for (const LabeledString& path : monoPaths)
    full.push_back(FullPathName(path.c_str()));
}

void CleanupMono()
{
  SetThreadSafeRegionFunctions(nullptr, nullptr);
  SetLogCallback(nullptr);
  SetLogPreprocessCallback(nullptr);
  RemoveObjectScriptingHooks();
  RemoveScriptAssetHooks();
  RemoveBehaviourHooks();
  if (mono_jit_cleanup == nullptr)
    return;
  mono_runtime_set_shutting_down();
  mono_threads_set_shutting_down();
  mono_thread_pool_cleanup();
  mono_thread_suspend_all_other_threads();
  mono_jit_cleanup(mono_get_root_domain());
}

void UnloadMonoRuntime()
{
  SetThreadSafeRegionFunctions(nullptr, nullptr);
  RemoveObjectScriptingHooks();
  RemoveScriptAssetHooks();
  RemoveBehaviourHooks();
  ClearMonoFunctions();
  FreeMonoLibrary();
}

bool IsMonoLoaded()
{
  return gMonoLibrary != nullptr;
}

bool IsPlatformAssemblyDirectory(const char* directory)
{
  const LabeledString candidate = FullPathName(directory);
  for (const LabeledString& path : FullMonoPaths())
  {
    if (path == candidate)
      return true;
  }
  return false;
}

bool PlatformAssemblyCallback(const char* assemblyPath)
{
  LabeledString directory(assemblyPath != nullptr ? assemblyPath : "");
  ConvertSeparatorsToForwardSlashes(directory);
  directory = DeleteLastPathNameComponent(directory);

  const bool platform = IsPlatformAssemblyDirectory(directory.c_str());
  if (platform)
    LogPrintf("Platform assembly: %s (this message is harmless)\n", assemblyPath);
  else
    LogPrintf("Non platform assembly: %s (this message is harmless)\n", assemblyPath);
  return platform;
}

LabeledString FindNativePluginPathInFolder(const char* dataFolder, const char* name)
{
  if (name == nullptr)
    return LabeledString();
  // A script names the plug-in: keep it inside the Plugins folder.
  if (name[0] == '\0' || strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr || strstr(name, "..") != nullptr)
  {
    WarningString(FormatString("Refusing to look up the native plugin '%s': the name holds a path", name).c_str());
    return LabeledString(name);
  }
  LabeledString pluginPath = AppendPathNameExtension(AppendPathName(AppendPathName(dataFolder, "Plugins"), name), "so");
  return IsFileCreated(pluginPath) ? pluginPath : LabeledString(name);
}

LabeledString FindNativePluginPath(const char* name)
{
  return FindNativePluginPathInFolder(GetDataFolder().c_str(), name);
}

LabeledString FindAndLoadPlugin(const char* name)
{
  LabeledString path = FindNativePluginPath(name);
  if (name != nullptr && path != name)
    LoadAndRegisterPlugin(path.c_str());
  return path;
}

const char* FindAndLoadPluginForRuntime(const char* name)
{
  // The runtime takes a plain pointer; each thread that resolves a library
  // gets its own copy.
  thread_local LabeledString path;
  path = FindAndLoadPlugin(name);
  return path.c_str();
}

void MonoSetCommandLineArguments(int32_t argc, const char* const* argv)
{
  // The runtime copies what it keeps; with no words it still gets an array.
  static const char* const kNoArguments[] = {""};
  if (argv == nullptr || argc <= 0)
  {
    argc = 0;
    argv = kNoArguments;
  }
  if (mono_set_commandline_arguments != nullptr)
    mono_set_commandline_arguments(argc, const_cast<const char**>(argv), nullptr);
  else if (mono_runtime_set_main_args != nullptr)
    mono_runtime_set_main_args(argc, const_cast<char**>(argv));
}

void MonoSetFindPluginCallback(MonoFindPluginCallback callback)
{
  if (mono_set_find_plugin_callback != nullptr)
    mono_set_find_plugin_callback(callback);
  else if (mono_dl_fallback_register != nullptr && callback != nullptr)
    mono_dl_fallback_register(FallbackLoadPlugin, FallbackPluginSymbol, FallbackClosePlugin,
                              reinterpret_cast<void*>(callback));
}

void HandleAbortSignal(int)
{
  LogPrintf("Received abort signal from the operating system\n");
  // The runtime's own reason went to the log just before: a test or console
  // that started the process sees it too.
  EchoLogTailToOriginalStdErr(2048);
}

namespace
{
  // Blocking waits do not nest (BlockingWait.h): one pair per thread.
  struct SafeRegionCookies
  {
    void* normal;
    void* safe;
  };
  thread_local SafeRegionCookies tSafeRegion = {};
}

void* EnterRuntimeSafeRegion(void** stackData)
{
  if (mono_threads_enter_gc_safe_region == nullptr || mono_threads_exit_gc_safe_region == nullptr)
    return nullptr;
  tSafeRegion.normal =
    mono_threads_enter_gc_unsafe_region != nullptr ? mono_threads_enter_gc_unsafe_region(stackData) : nullptr;
  tSafeRegion.safe = mono_threads_enter_gc_safe_region(stackData);
  return &tSafeRegion;
}

void LeaveRuntimeSafeRegion(void* cookie, void** stackData)
{
  SafeRegionCookies* region = static_cast<SafeRegionCookies*>(cookie);
  if (region == nullptr)
    return;
  mono_threads_exit_gc_safe_region(region->safe, stackData);
  if (mono_threads_exit_gc_unsafe_region != nullptr)
    mono_threads_exit_gc_unsafe_region(region->normal, stackData);
}

// The runtime copies the stack between its own frame and stackData when the
// region starts; with the address sanitizer that range must hold no poisoned
// guard zones, so this frame is not instrumented (the work runs below it).
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address"), noinline))
#endif
void RunInRuntimeNormalState(void (*work)(void* context), void* context)
{
  if (mono_threads_enter_gc_unsafe_region == nullptr || mono_threads_exit_gc_unsafe_region == nullptr)
  {
    work(context);
    return;
  }
  void* stackData = nullptr;
  void* cookie = mono_threads_enter_gc_unsafe_region(&stackData);
  work(context);
  if (cookie != nullptr)
    mono_threads_exit_gc_unsafe_region(cookie, &stackData);
}
