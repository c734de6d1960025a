#pragma once
// Loading asset bundles: from bytes a script holds (AssetBundleCreateRequest),
// from a finished download (AssetBundleFromWWW) and from an uncompressed
// bundle file on disk (LoadAssetBundleFromFile). Each mounts the bundle's
// serialized files in the persistent manager under their directory names,
// finds the AssetBundle object in the first file, checks the class and script
// layout hashes it was built with against the player's, and hands it out; a
// bundle that fails a check is unloaded with everything loaded from it.
//
// Main thread, but for AssetBundleCreateRequest::Perform (preload thread).
// The duplicate check and all mounts of one bundle happen under the
// persistent manager's lock. A mount failure unmounts the files this attempt
// had mounted, so a later load of the same bundle is not blocked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Runtime/Misc/PreloadManager.h"

class BrimoWebStream;
class WWW;

// A container is a loadable bundle when its first file's name starts with
// "BuildPlayer-" or "CustomAssetBundle" (case-sensitive).
bool IsLoadableBundleName(std::string_view firstFileName);

// The AssetBundle at local id 1 of the file, else at local id 2; loaded when
// not in memory. Null when neither holds one.
AssetBundle* FindAssetBundleInFile(std::string_view path);

// Each logs a warning per hash that differs from the player's; false when any did.
bool CheckClassCompatibility(const AssetBundle::ClassHashes& classes);
bool CheckScriptCompatibility(const AssetBundle::ScriptHashes& scripts);

// Mounts the files of a fully decoded stream and returns its bundle (the
// same one for later calls while it lives); null, with the error logged,
// when it cannot. name stands for the bundle in messages.
AssetBundle* ExtractAssetBundle(BrimoWebStream* stream, std::string_view name);

// The bundle of a finished download; null (with the download's own error)
// when it did not finish or failed.
AssetBundle* AssetBundleFromWWW(WWW& www);
// The bundle a download-cache download (type 2) gives; set by the cached
// download's code. Null until then: such downloads give no bundle.
typedef AssetBundle* (*CachedAssetBundleFunction)(WWW& www);
void SetCachedAssetBundleFunction(CachedAssetBundleFunction function);

// The operation behind AssetBundle.CreateFromMemory. The bytes are copied
// into a web stream at construction, whole, without waiting for its worker;
// the preload thread waits for the decoding and the main thread mounts the
// result. A header that cannot be
// read finishes the operation at once, unqueued, without a bundle.
class AssetBundleCreateRequest : public PreloadOperation
{
public:
  AssetBundleCreateRequest(const uint8_t* bytes, size_t size);

  float GetProgress() const override;
  void Perform() override;
  void IntegrateMainThread() override;
  bool HasIntegrateMainThread() const override { return true; }
  bool MustCompleteNextFrame() const override { return false; }

  // 0 until integrated, or when loading failed.
  int32_t GetBundleInstanceID() const { return m_BundleInstanceID; }
  AssetBundle* GetAssetBundle() const;
  BrimoWebStream* GetWebStream() const { return m_WebStream; }

protected:
  ~AssetBundleCreateRequest() override;

private:
  BrimoWebStream* m_WebStream;
  int32_t m_BundleInstanceID;
};

// --- Uncompressed bundle files --------------------------------------------------------

inline constexpr size_t kBundleFileFixedHeaderSize = 43;
// The smallest directory entry: an empty name's NUL, the offset and the size.
inline constexpr uint32_t kBundleFileSmallestEntry = 9;
// The mount option of a bundle's files read in place from the bundle file.
inline constexpr uint32_t kBundleFileMountOptions = 256;

// Reads a big-endian word; false, leaving the cursor, when fewer than 4 bytes remain.
bool ReadBigEndianUInt32(const uint8_t*& cursor, const uint8_t* end, uint32_t& out);
// Reads the directory [first, end) of a bundle file fileLength bytes long:
// offsets gain headerSize. False when the directory runs short, lists more
// files than it can hold, or names bytes outside the file.
bool ReadBundleFileDirectory(AssetBundleFileList& files, const uint8_t* first, const uint8_t* end, uint32_t headerSize,
                             uint64_t fileLength);
enum BundleFileHeaderResult : int32_t
{
  kBundleFileHeaderOK = 0,
  kBundleFileHeaderTooShort = 1,      // under the 43 bytes of the fixed prefix
  kBundleFileHeaderNotStored = 2,     // another signature ("BrimoWeb" included)
  kBundleFileHeaderShortRead = 3,     // a field runs past its bytes
  kBundleFileHeaderBadDirectory = 4   // a size outside the file, or a directory that cannot be read
};
// Reads size bytes at position; false when it cannot.
typedef std::function<bool(uint64_t position, void* buffer, size_t size)> BundleFileReadFunction;
// The header and directory of a bundle file length bytes long. signatureRead
// gets the signature of a file that is not a stored bundle.
BundleFileHeaderResult ReadBundleFileHeader(const BundleFileReadFunction& read, uint64_t length, AssetBundleFileList& files,
                                            LabeledString& signatureRead);
// The bundle of a stored ("BrimoRaw") bundle file; null, with the error
// logged, when it cannot be loaded.
AssetBundle* LoadAssetBundleFromFile(std::string_view path);

// Unloads the bundle's files (and, with the flag, every object loaded from
// them) and destroys the bundle.
void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects);
