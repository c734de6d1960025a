#pragma once
// The managed runtime's life in the player: load the runtime library from the
// data folder (never linked), bind its entry points (MonoFunctions.h), start
// it with one root domain, and at quit shut it down and unload it. Also the
// runtime's questions to the engine: where a native plug-in lives, and which
// assemblies count as platform assemblies.
//
// The player entry calls, on the main thread:
//   LoadMono({data/Managed, data/Mono}, data/Mono/etc, data/Mono/<kMonoRuntimeLibraryName>, logPath)
//     false: ShowFatalErrorAndExit("Failed to load mono"); the reasons are in the error details.
//   CleanupMono()   from the player's clean-up, when scripting shuts down.
//   UnloadMono()    as the entry's last step; safe when nothing was loaded.

#include <vector>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"
#include <string_view>

// File name of the runtime library in the data folder's Mono folder.
inline constexpr const char* kMonoRuntimeLibraryName = "libmonosgen-2.0.so";
// Root domain name and the runtime version asked for. The class libraries the
// player ships are the 4.x profile, the only one the runtime offers.
inline constexpr const char* kMonoRootDomainName = "Brimo Root Domain";
inline constexpr const char* kMonoRuntimeVersion = "v4.0.30319";

// Folders handed to the runtime: the first is its assembly folder, all of them
// form its assembly search path.
typedef std::vector<LabeledString> MonoPathList;

// LoadMonoRuntime for the player entry. The runtime's own messages go to
// standard output and standard error, which the log redirection carries into
// logPath; the file is not opened here.
bool LoadMono(const MonoPathList& monoPaths, const char* configDir, const char* libraryPath, const char* logPath);
void UnloadMono();

// Loads the library, binds every entry point, and starts the runtime with the
// stored command line (Argv.h). On failure the reasons go to the error details
// ("Unable to load mono library from %s", "mono: function %s not found" per
// missing function, "mono: initialization failed") and the library is freed.
bool LoadMonoRuntime(const MonoPathList& monoPaths, const char* configDir, const char* libraryPath);
// Starts the bound runtime: paths, abort handler, defaults, command line, the
// root domain, main thread, internal calls. False when no root domain came up.
bool InitializeMonoRuntime(const MonoPathList& monoPaths, const char* configDir, int32_t argc, const char* const* argv);
// Called on the starting thread as soon as the root domain exists, before the
// rest of the start-up; tests make another thread hold the runtime's locks at
// that moment. None in the player.
typedef void (*RuntimeStartObserver)(MonoDomain* rootDomain);
void SetRuntimeStartObserver(RuntimeStartObserver observer);
// Logs the folders ("Mono path[%d] = '%s'") and hands them to the runtime.
void SetupMonoPaths(const MonoPathList& monoPaths, const char* configDir);
// Gives the runtime <configDir>/mono/config with "$mono_libdir" standing for
// the folder the runtime library was loaded from; without that folder or the
// file, the runtime reads its configuration itself.
void ParseMonoConfig(const char* configDir);
// Every "$mono_libdir" of a configuration text replaced by the folder.
LabeledString ResolveMonoLibraryDir(std::string_view config, std::string_view libraryFolder);
// The folders joined with the platform's search-path separator (':').
LabeledString JoinMonoPaths(const MonoPathList& monoPaths);
// Remembers each folder's full path, for IsPlatformAssemblyDirectory.
void StoreFullMonoPaths(const MonoPathList& monoPaths);
// Shuts the runtime down at quit: log hooks off, runtime and threads told
// they are shutting down, then the JIT cleans up the root domain.
void CleanupMono();
// Clears the entry-point table and releases the library. Safe when nothing is loaded.
void UnloadMonoRuntime();
// Whether a runtime library is loaded and bound.
bool IsMonoLoaded();

// Whether the directory's full form (absolute against the process's current
// folder, "." and ".." resolved, links not followed) equals one of the stored
// Mono folders exactly.
bool IsPlatformAssemblyDirectory(const char* directory);
// The runtime's core-security question: is this assembly file a platform assembly?
bool PlatformAssemblyCallback(const char* assemblyPath);

// Where the native plug-in `name` lives: <data folder>/Plugins/<name>.so when
// that file exists, else the name unchanged (empty for null). A name that
// holds a path separator or ".." never reaches the file system: it is
// refused with a warning and handed back unchanged. The result is the
// caller's own, so lookups on several threads never share it.
LabeledString FindNativePluginPathInFolder(const char* dataFolder, const char* name);
// The same in the player's data folder.
LabeledString FindNativePluginPath(const char* name);
// FindNativePluginPath, and a library found in Plugins is loaded and entered
// in the plug-in table.
LabeledString FindAndLoadPlugin(const char* name);
// The runtime's hook for native library names: FindAndLoadPlugin; the text
// belongs to the calling thread and stays valid until its next call.
const char* FindAndLoadPluginForRuntime(const char* name);

// Calls the runtime's command-line setter, or its stand-in on runtimes that
// name it differently.
void MonoSetCommandLineArguments(int32_t argc, const char* const* argv);
// Installs the native plug-in lookup: the runtime asks `callback` for a path
// when it resolves a native library name.
void MonoSetFindPluginCallback(MonoFindPluginCallback callback);

// Logs the abort through LogPrintf before the process ends.
void HandleAbortSignal(int signalNumber);

// The runtime's collector-safe region, as BlockingWait takes it: a thread the
// runtime knows waits for other engine threads inside one, so a collection
// started elsewhere never waits for it. The thread may be in either state
// when it enters (the runtime keeps its main thread collector-safe between
// embedding calls; entering a second time would abort it), and leaves in the
// state it had. Both do nothing on a runtime that offers no such region.
void* EnterRuntimeSafeRegion(void** stackData);
void LeaveRuntimeSafeRegion(void* cookie, void** stackData);

// Runs `work` with the calling thread in the runtime's normal state, for
// runtime calls that may take a contended runtime lock but do not change the
// state themselves: from the collector-safe state such a lock would enter the
// safe state a second time and abort the process. Nests; without such a
// region in the runtime the work runs as it is.
void RunInRuntimeNormalState(void (*work)(void* context), void* context);
