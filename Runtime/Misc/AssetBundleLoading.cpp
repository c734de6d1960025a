/*
 * Loads asset bundles from decoded web streams, downloads, memory blocks and uncompressed files,
 * and unloads them again. Each of the stream and file routes checks the file directory, mounts the
 * listed files under the persistent manager's lock, then finds or creates the AssetBundle object
 * in the first file. The object is next given what keeps its files readable, and its class and
 * script hashes are compared with the player's. A mismatch unloads the bundle again, which works
 * only because that ownership was attached first. Failures return null, in most cases after
 * logging an error.
 */
#include "Runtime/Misc/AssetBundleLoading.h"
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The local ids at which a file's AssetBundle object is looked for, tried in this order.
constexpr int32_t kBundleLocalIDs[] = {1, 2};
const char kNotABundle[] = "The brimo3d file is not a valid asset bundle.";
const char kDirectoryError[] = "Failed to parsed asset bundle header";

CachedAssetBundleFunction gCachedAssetBundle = nullptr;

bool StartsWith(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

LabeledString ScriptFullName(const MonoScript& script)
{
  // Gives "Game.Enemy" for a script in namespace Game and plain "Enemy" for one without a
  // namespace.
  if (script.GetNameSpace().empty())
    return script.GetScriptClassName();
  return FormatString("%s.%s", script.GetNameSpace().c_str(), script.GetScriptClassName().c_str());
}

// Under the persistent manager's lock: refuses a bundle whose files are open
// already, then mounts each file. A failed mount unmounts what this attempt
// mounted before it.
bool MountBundleFiles(const std::vector<LabeledString>& names, std::string_view messageName,
                      const std::function<bool(size_t)>& mount)
{
  PersistentManager& manager = GetPersistentManager();
  // A string_view need not end in NUL, and the messages below pass the name as a C string.
  const std::string name(messageName);
  manager.Lock();
  // All names are tested before the first mount, so a refusal here has nothing to undo.
  for (const LabeledString& file : names)
  {
    if (manager.IsStreamLoaded(file))
    {
      // The lock is released by hand on each way out, and before the message is logged so that
      // logging does not run while it is held.
      manager.Unlock();
      ErrorString(FormatString("The asset bundle '%s' can't be loaded because another asset bundle with the same files are already loaded",
                               name.c_str()).c_str());
      return false;
    }
  }
  for (size_t i = 0; i < names.size(); ++i)
  {
    if (!mount(i))
    {
      for (size_t j = 0; j < i; ++j)
        manager.UnloadStream(names[j]);
      manager.Unlock();
      ErrorString(FormatString("The asset bundle '%s' can't be loaded because it was not built with the right version or build target.",
                               name.c_str()).c_str());
      return false;
    }
  }
  manager.Unlock();
  return true;
}

// After the mount: the bundle of the first file, checked, or a new empty one
// when the file holds none. attach gives the bundle what keeps its files.
AssetBundle* FinishBundleLoad(std::string_view firstFile, std::string_view messageName,
                              const std::function<void(AssetBundle&)>& attach)
{
  AssetBundle* bundle = FindAssetBundleInFile(firstFile);
  if (bundle == nullptr)
  {
    // A newly created object does not come from a file, so Reset and PostLoad are called here.
    // attach runs between them, so the ownership is in place by the time of PostLoad.
    bundle = static_cast<AssetBundle*>(CreateObjectOfClass(AssetBundle::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    bundle->Reset();
    attach(*bundle);
    bundle->PostLoad(kPostLoadCreated);
    DontDestroyOnLoadIfPlaying(bundle);
    return bundle;
  }
  // Both checks run before either result is used, so a bundle that fails both reports both.
  const bool classesMatch = CheckClassCompatibility(bundle->m_ClassCompatibility);
  const bool scriptsMatch = CheckScriptCompatibility(bundle->m_ScriptCompatibility);
  // This must precede the failure path: UnloadAssetBundle gets the file names from what is
  // attached, and without it the files would stay mounted.
  attach(*bundle);
  if (classesMatch && scriptsMatch)
  {
    DontDestroyOnLoadIfPlaying(bundle);
    return bundle;
  }
  const std::string name(messageName);
  if (!classesMatch)
    ErrorString(FormatString("The asset bundle '%s' couldn't be loaded because it contains run-time classes of incompatible version. "
                             "Rebuild the AssetBundle to fix this error.",
                             name.c_str()).c_str());
  if (!scriptsMatch)
    ErrorString(FormatString("The asset bundle '%s' couldn't be loaded because it references scripts that are not compatible with the "
                             "currently loaded ones. Rebuild the AssetBundle to fix this error.",
                             name.c_str()).c_str());
  // Passing true asks for the objects loaded from the bundle to be unloaded along with it.
  UnloadAssetBundle(*bundle, true);
  return nullptr;
}
}

bool IsLoadableBundleName(std::string_view firstFileName)
{
  return StartsWith(firstFileName, "BuildPlayer-") || StartsWith(firstFileName, "CustomAssetBundle");
}

AssetBundle* FindAssetBundleInFile(std::string_view path)
{
  PersistentManager& manager = GetPersistentManager();
  for (int32_t localID : kBundleLocalIDs)
  {
    // The stored class id is tested first, so an object of another class at local id 1 is passed
    // over and local id 2 is tried.
    if (manager.GetStoredClassId(path, localID) == AssetBundle::kClassID)
      return dynamic_instanceID_cast<AssetBundle*>(manager.LocalIdToInstanceId(path, localID));
  }
  return nullptr;
}

bool CheckClassCompatibility(const AssetBundle::ClassHashes& classes)
{
  BuildSettings* settings = GetBuildSettingsPtr();
  bool compatible = true;
  for (const auto& [classID, hash] : classes)
  {
    const uint32_t supported = settings != nullptr ? settings->GetClassHash(classID) : 0;
    // A hash of 0 means the player has none to compare, so the class passes; without build
    // settings that holds for every class. The loop goes on after a mismatch so that each one is
    // logged.
    if (supported == 0 || supported == hash)
      continue;
    WarningString(FormatString("AssetBundle loading failed because the %s class serialization hash does not match. Supported: %08x, loading: %08x\n",
                               ClassNameFromId(classID).c_str(), supported, hash).c_str());
    compatible = false;
  }
  return compatible;
}

bool CheckScriptCompatibility(const AssetBundle::ScriptHashes& scripts)
{
  MonoManager* manager = GetMonoManager();
  bool compatible = true;
  for (const AssetBundleScriptInfo& info : scripts)
  {
    MonoScript* script = manager != nullptr ? manager->FindScript(info.className, info.nameSpace, info.assemblyName) : nullptr;
    // The player cannot recompute a layout hash: its own script asset keeps
    // the one the build stored.
    if (script == nullptr || script->GetPropertiesHash() == info.hash)
      continue;
    WarningString(FormatString("AssetBundle loading failed because the %s script serialization hash does not match. Supported: %08x, loading: %08x\n",
                               ScriptFullName(*script).c_str(), script->GetPropertiesHash(), info.hash).c_str());
    compatible = false;
  }
  return compatible;
}

AssetBundle* ExtractAssetBundle(BrimoWebStream* stream, std::string_view name)
{
  FileStream* fileStream = stream != nullptr ? stream->GetFileStream() : nullptr;
  if (fileStream == nullptr)
  {
    ErrorString("Failed to load asset bundle");
    return nullptr;
  }
  const FileStream::FileList& files = fileStream->GetFiles();
  if (!files.empty())
  {
    // Extracting the same stream twice returns the bundle made the first time; a second mount
    // would be refused because the files are already open. When the id no longer leads to a
    // bundle, the files are mounted again.
    if (AssetBundle* existing = dynamic_instanceID_cast<AssetBundle*>(stream->GetBundleInstanceId()))
      return existing;
  }
  if (files.empty() || !IsLoadableBundleName(files.front().name))
  {
    ErrorString(kNotABundle);
    return nullptr;
  }
  std::vector<LabeledString> names;
  for (const FileStream::File& file : files)
    names.push_back(file.name);
  PersistentManager& manager = GetPersistentManager();
  const bool mounted = MountBundleFiles(names, name, [&](size_t i) {
    const FileStream::File& file = files[i];
    // The range is passed as a start and an end, not as a start and a size.
    return manager.LoadMemoryStream(file.name, file.blocks, size_t(file.offset), size_t(file.end));
  });
  if (!mounted)
    return nullptr;
  // The first file's name is copied: an unload inside may drop the list.
  const LabeledString firstFile = names.front();
  return FinishBundleLoad(firstFile, name, [stream](AssetBundle& bundle) {
    // The bundle's reference keeps the blocks behind the mounted files alive, and the id stored in
    // the stream lets a later extraction find this bundle.
    bundle.SetWebStream(stream);
    stream->SetBundleInstanceId(bundle.GetInstanceID());
  });
}

void SetCachedAssetBundleFunction(CachedAssetBundleFunction function)
{
  gCachedAssetBundle = function;
}

AssetBundle* AssetBundleFromWWW(WWW& www)
{
  // An unfinished download that may not block gives null at once, without a message.
  if (!www.HasDownloadedOrMayBlock())
    return nullptr;
  www.BlockUntilDone();
  // Type 2 goes to the registered function instead of a web stream; with none registered the
  // result is null and nothing is logged.
  if (www.GetType() == 2)
    return gCachedAssetBundle != nullptr ? gCachedAssetBundle(www) : nullptr;
  return ExtractAssetBundle(www.GetBrimoWebStream(), www.GetUrl());
}

// --- Bundles from memory -------------------------------------------------------------

AssetBundleCreateRequest::AssetBundleCreateRequest(const uint8_t* bytes, size_t size)
  : m_WebStream(nullptr), m_BundleInstanceID(0)
{
  // The header is parsed before a stream is made. On failure the request is finished at once, is
  // not queued and keeps a null stream, which the other methods test for.
  WebStreamHeader header;
  const WebStreamHeaderResult result = ParseWebStreamHeader(header, bytes, bytes + size);
  if (result != kWebStreamHeaderOK)
  {
    ErrorString(result == kWebStreamHeaderNeedMoreData ? "Asset bundle is incomplete" : "Error parsing asset bundle");
    MarkDone();
    return;
  }
  m_WebStream = BrimoWebStream::Create("", 0);
  m_WebStream->SetThreadPriority(GetPreloadManager().GetThreadPriority());
  // This reference is the one the destructor gives back.
  m_WebStream->Retain();
  m_WebStream->FeedWholeData(bytes, size);
  // Queueing comes last because the preload thread may then start Perform, which needs the stream
  // to have been fed.
  GetPreloadManager().AddToQueue(this);
}

AssetBundleCreateRequest::~AssetBundleCreateRequest()
{
  if (m_WebStream != nullptr)
    m_WebStream->Release();
}

float AssetBundleCreateRequest::GetProgress() const
{
  // No stream means the constructor rejected the data, and such a request counts as complete.
  if (m_WebStream == nullptr)
    return 1.0f;
  if (IsDone())
    return PreloadOperation::GetProgress();
  m_WebStream->UpdateProgress();
  const float progress = m_WebStream->GetProgress();
  // The getter is const but also stores the value in the base class, hence the cast.
  const_cast<AssetBundleCreateRequest*>(this)->SetProgress(progress);
  return progress;
}

void AssetBundleCreateRequest::Perform()
{
  // Waiting here means decoding has ended before IntegrateMainThread extracts the bundle.
  if (m_WebStream != nullptr)
    m_WebStream->WaitUntilDone();
}

void AssetBundleCreateRequest::IntegrateMainThread()
{
  AssetBundle* bundle = ExtractAssetBundle(m_WebStream, "<unknown>");
  // Id 0 records a failed extraction. The request is marked done either way, so waiting callers
  // are released.
  m_BundleInstanceID = bundle != nullptr ? bundle->GetInstanceID() : 0;
  MarkDone();
}

AssetBundle* AssetBundleCreateRequest::GetAssetBundle() const
{
  // Holding an id instead of a pointer means the bundle is looked up anew on each call, so no
  // pointer is left over from an unload.
  return dynamic_instanceID_cast<AssetBundle*>(m_BundleInstanceID);
}

// --- Uncompressed bundle files ---------------------------------------------------------

bool ReadBigEndianUInt32(const uint8_t*& cursor, const uint8_t* end, uint32_t& out)
{
  // Comparing the remaining length avoids forming a pointer past the end. On failure neither
  // cursor nor out changes.
  if (cursor == nullptr || end - cursor < 4)
    return false;
  // Bytes 00 00 01 02 give 258. Each byte is widened before its shift, since a byte of 0x80 or
  // more moved up by 24 would not fit a signed int.
  out = (uint32_t(cursor[0]) << 24) | (uint32_t(cursor[1]) << 16) | (uint32_t(cursor[2]) << 8) | uint32_t(cursor[3]);
  cursor += 4;
  return true;
}

namespace
{
// Receives directory entries from the shared parser and turns their offsets, which count from the
// end of the header, into offsets from the start of the file. With a header of 100 bytes, an entry
// from 40 to 90 is stored as offset 140, size 50.
class BundleFileListOwner : public WebStreamDirectoryOwner
{
public:
  BundleFileListOwner(AssetBundleFileList& files, uint32_t headerSize, uint64_t fileLength)
    : m_Files(files), m_HeaderSize(headerSize), m_FileLength(fileLength)
  {
  }
  void ClearFiles() override { m_Files.clear(); }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override
  {
    // Sums in 64 bits: a file must lie wholly inside the bundle file.
    if (m_HeaderSize + end > m_FileLength || m_HeaderSize + offset > UINT32_MAX)
      m_OutOfRange = true;
    // An entry is added even when it is out of range; ReadBundleFileDirectory sees the flag and
    // drops the whole list.
    m_Files.push_back(AssetBundleFile{MakeLabeledString(name, kMemFile), uint32_t(offset + m_HeaderSize), uint32_t(end - offset)});
  }
  bool m_OutOfRange = false;

private:
  AssetBundleFileList& m_Files;
  uint64_t m_HeaderSize;
  uint64_t m_FileLength;
};

// A text of the header; false when it has no NUL before end.
bool ReadText(const uint8_t*& cursor, const uint8_t* end, std::string_view& text)
{
  // The search stops at end. A NUL at the cursor is a valid empty text. The view points into the
  // buffer, so it must not outlive it.
  const void* nul = cursor < end ? std::memchr(cursor, 0, size_t(end - cursor)) : nullptr;
  if (nul == nullptr)
    return false;
  text = std::string_view(reinterpret_cast<const char*>(cursor), size_t(static_cast<const uint8_t*>(nul) - cursor));
  cursor = static_cast<const uint8_t*>(nul) + 1;
  return true;
}
}

bool ReadBundleFileDirectory(AssetBundleFileList& files, const uint8_t* first, const uint8_t* end, uint32_t headerSize,
                             uint64_t fileLength)
{
  files.clear();
  const uint8_t* cursor = first;
  uint32_t count = 0;
  // The count is held to what the bytes could contain at the smallest entry size, so a huge count
  // in a short directory is refused before reserve asks for memory.
  if (!ReadBigEndianUInt32(cursor, end, count) || uint64_t(count) > uint64_t(end - first) / kBundleFileSmallestEntry)
    return false;
  files.reserve(count);
  BundleFileListOwner owner(files, headerSize, fileLength);
  // The parser starts again at first because the count above was only read ahead. On failure the
  // list is left empty, not partly filled.
  if (!ParseWebStreamDirectory(owner, first, size_t(end - first)) || owner.m_OutOfRange)
  {
    files.clear();
    return false;
  }
  return true;
}

BundleFileHeaderResult ReadBundleFileHeader(const BundleFileReadFunction& read, uint64_t length, AssetBundleFileList& files,
                                            LabeledString& signatureRead)
{
  files.clear();
  uint8_t prefix[kBundleFileFixedHeaderSize];
  if (length < sizeof(prefix) || !read(0, prefix, sizeof(prefix)))
    return kBundleFileHeaderTooShort;
  const uint8_t* cursor = prefix;
  const uint8_t* const prefixEnd = prefix + sizeof(prefix);
  std::string_view signature;
  if (!ReadText(cursor, prefixEnd, signature))
    return kBundleFileHeaderShortRead;
  if (signature != kWebStreamStoredSignature)
  {
    // The signature is copied because the view points into the local prefix buffer.
    signatureRead = MakeLabeledString(signature, kMemFile);
    return kBundleFileHeaderNotStored;
  }
  uint32_t streamVersion = 0, reserved = 0, headerSize = 0, requiredLevels = 0, levelCount = 0;
  std::string_view firstVersion, secondVersion;
  // The order of these reads is the layout of the header. Each starts where the one before
  // stopped, and the chain ends at the first failure.
  if (!ReadBigEndianUInt32(cursor, prefixEnd, streamVersion) || !ReadText(cursor, prefixEnd, firstVersion) ||
      !ReadText(cursor, prefixEnd, secondVersion) || !ReadBigEndianUInt32(cursor, prefixEnd, reserved) ||
      !ReadBigEndianUInt32(cursor, prefixEnd, headerSize) || !ReadBigEndianUInt32(cursor, prefixEnd, requiredLevels) ||
      !ReadBigEndianUInt32(cursor, prefixEnd, levelCount))
    return kBundleFileHeaderShortRead;

  // Every size the file gives is checked against its length before it sizes a buffer.
  if (headerSize < kBundleFileFixedHeaderSize || headerSize > length)
    return kBundleFileHeaderBadDirectory;
  std::vector<uint8_t> header(headerSize);
  // The whole header is read again from position 0, so the cursor then skips the fixed part
  // already parsed.
  if (!read(0, header.data(), headerSize))
    return kBundleFileHeaderShortRead;
  cursor = header.data() + kBundleFileFixedHeaderSize;
  const uint8_t* const headerEnd = header.data() + header.size();
  uint32_t completeSize = 0, directorySize = 0;
  // Each level takes 8 bytes. The product is formed in 64 bits: 536870912 levels would wrap to 0
  // in 32 bits and pass the test.
  if (uint64_t(levelCount) * 8 > uint64_t(headerEnd - cursor))
    return kBundleFileHeaderShortRead;
  cursor += size_t(levelCount) * 8;
  if (!ReadBigEndianUInt32(cursor, headerEnd, completeSize) || !ReadBigEndianUInt32(cursor, headerEnd, directorySize))
    return kBundleFileHeaderShortRead;
  if (uint64_t(headerSize) + directorySize > length)
    return kBundleFileHeaderBadDirectory;
  std::vector<uint8_t> directory(directorySize);
  // An empty directory skips the read and then fails for want of a count, which gives
  // kBundleFileHeaderBadDirectory.
  if (directorySize != 0 && !read(headerSize, directory.data(), directorySize))
    return kBundleFileHeaderShortRead;
  if (!ReadBundleFileDirectory(files, directory.data(), directory.data() + directory.size(), headerSize, length))
    return kBundleFileHeaderBadDirectory;
  return kBundleFileHeaderOK;
}

AssetBundle* LoadAssetBundleFromFile(std::string_view path)
{
  File file;
  if (!file.Open(path, kReadPermission))
    return nullptr;
  const int64_t fileLength = file.GetLength();
  auto files = std::make_unique<AssetBundleFileList>();
  LabeledString signature;
  // The reader counts a partial read as a failure. A length of zero or less is passed as 0 and
  // ends as kBundleFileHeaderTooShort.
  const BundleFileHeaderResult result = ReadBundleFileHeader(
    [&file](uint64_t position, void* buffer, size_t size) { return file.Read(int64_t(position), buffer, int64_t(size)) == int64_t(size); },
    fileLength > 0 ? uint64_t(fileLength) : 0, *files, signature);
  // The directory is in memory by now, and the mounts below open the path for themselves.
  file.Close();
  switch (result)
  {
    case kBundleFileHeaderOK:
      break;
    case kBundleFileHeaderTooShort:
      ErrorString("Error while reading asset bundle header!");
      return nullptr;
    case kBundleFileHeaderNotStored:
      ErrorString(FormatString("This asset bundle was not created with UncompressedAssetBundle flag, expected id 'BrimoRaw', got '%s'",
                               signature.c_str()).c_str());
      return nullptr;
    case kBundleFileHeaderBadDirectory:
      ErrorString(kDirectoryError);
      return nullptr;
    // A short read returns null without a message, as does a file that cannot be opened.
    case kBundleFileHeaderShortRead:
      return nullptr;
  }
  if (files->empty() || !IsLoadableBundleName(files->front().name))
  {
    ErrorString(kNotABundle);
    return nullptr;
  }
  std::vector<LabeledString> names;
  for (const AssetBundleFile& entry : *files)
    names.push_back(entry.name);
  PersistentManager& manager = GetPersistentManager();
  const bool mounted = MountBundleFiles(names, path, [&](size_t i) {
    // Every entry opens the same bundle file, each at its own offset.
    return manager.OpenStreamAtOffset((*files)[i].name, path, kBundleFileMountOptions, (*files)[i].offset);
  });
  if (!mounted)
    return nullptr;
  // The list moves into the bundle, so attach may run only once. It is captured by reference
  // because std::function needs a copyable callable and unique_ptr is not one. names holds
  // separate copies, so the first file's name stays valid after the move.
  return FinishBundleLoad(names.front(), path, [&files](AssetBundle& bundle) { bundle.SetFileList(std::move(files)); });
}

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects)
{
  // The stream's blocks back the mounted files: it lives until they are unmounted.
  BrimoWebStream* stream = bundle.GetWebStream();
  if (stream != nullptr)
    stream->Retain();
  // The names are copied before the file list is cleared; in the other order a bundle loaded from
  // a file would have no names left to unmount.
  const std::vector<LabeledString> names = bundle.GetFileNames();
  bundle.ClearFileList();
  UnloadAssetBundle(static_cast<Object&>(bundle), names, unloadAllLoadedObjects);
  // The local pointer is used because the bundle itself may be gone after the unload.
  if (stream != nullptr)
    stream->Release();
}
