#pragma once
// The registry as the player's Windows-side code calls it, kept in files.
//
// Each root key (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT) is
// one hive file. Values keep their type and their exact bytes, so a value
// written with 8 bytes reads back with 8. Names of keys and values compare
// without regard to ASCII letter case, as on Windows.
//
// Only the ANSI functions exist: names and string data are the bytes the
// caller passes (the engine's UTF-8), stored and answered unchanged.
//
// Every change rewrites its hive through a temporary file that is flushed to
// disk and then renamed over the old one, under an exclusive lock on the
// hive, so a crash or a full disk leaves either the old or the new hive and
// never a torn one. A hive that fails its checksum reads as empty, and
// writes to it are refused rather than replacing what may still be recovered.
//
// The decoded hive is kept in memory and used again while its file is
// unchanged (same device, inode, size, and modification and change times to
// the nanosecond), so another process's rewrite is seen at the next call.
//
// Where the hives live: HKEY_CURRENT_USER in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) under "brimo/registry"; the two machine
// roots in the first folder of $XDG_CONFIG_DIRS (else /etc/xdg) under
// "brimo/registry". Relative folders in those variables are ignored. BRIMO_REGISTRY_ROOT, or SetRegistryRootFolder, puts all
// three into one folder (tests, sample runs).

#include <cstdint>
#include <string>
#include <string_view>
#include "Platform/Win32/WinTypes.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// RegCreateKeyExA options and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results beside ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE and ERROR_INVALID_PARAMETER.
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM desired, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                     REGSAM desired, const void* securityAttributes, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// With data null only the type and size are answered; a buffer too small for
// the value gives ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Deletes a key that has no subkeys.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
// Deletes a key with all its values and subkeys (shlwapi).
DWORD SHDeleteKeyA(HKEY key, const char* subKey);

// --- Where the hives live ----------------------------------------------------

// Puts every hive into the folder (made when missing); an empty path goes back
// to the standard folders.
void SetRegistryRootFolder(std::string_view folder);
// The hive file of a root key ("" for a key that is no root).
std::string GetRegistryHivePath(HKEY root);

// Points at which a hive rewrite can be interrupted; tests stop the process
// there to check what survives.
enum RegistryWriteStage : int32_t
{
  kRegistryWriteTempPartlyWritten, // half of the new hive is in the temporary file
  kRegistryWriteTempFlushed,       // the temporary file is complete and on disk
  kRegistryWriteRenamed            // the new hive replaced the old; folder not flushed
};
// Called at each stage of every rewrite (null for none).
typedef void (*RegistryWriteStageHook)(RegistryWriteStage stage);
void SetRegistryWriteStageHook(RegistryWriteStageHook hook);
// Makes writes of the temporary file fail with the error number once more than
// `limit` bytes were written (negative for no limit): a full disk in tests.
void SetRegistryWriteByteLimitForTests(int64_t limit);
// How many times a hive file has been read and decoded. Reads of a hive whose
// file is unchanged since it was last read or written are served from memory.
uint64_t GetRegistryHiveReadCountForTests();
