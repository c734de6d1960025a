#pragma once
// The engine classes the asset-bundle and resource code implements. The player entry (and the
// tools that write game data) file them before the class system starts.
//
// AssetBundle: the object a loaded bundle hands to scripts. It maps asset
// paths to the bundle's objects; each asset comes with a slice of the preload
// table, the objects that must be read before the asset is used. Slices come
// from the bundle's file: a slice outside the preload table is cut to the
// part inside it. The bundle also records the class and script layout hashes
// it was built with (checked by the loader, AssetBundleLoading.h) and owns
// what keeps its files readable: the web stream it was decoded from, the
// download-cache record, or the file list of a stored bundle file.

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"

class BrimoWebStream;

void ProvideAssetBundleClassImplementations();

// An asset of a bundle and its slice of the preload table.
struct AssetInfo
{
  int32_t preloadIndex = 0;
  int32_t preloadSize = 0;
  PPtr<Object> asset;

  BRIMO_DECLARE_SERIALIZE(AssetInfo)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// A script the bundle's objects use and its layout hash.
struct AssetBundleScriptInfo
{
  LabeledString className;
  LabeledString nameSpace;
  LabeledString assemblyName;
  uint32_t hash = 0;

  BRIMO_DECLARE_SERIALIZE(AssetBundleScriptInfo)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// A file of a bundle loaded from a stored bundle file.
struct AssetBundleFile
{
  LabeledString name;
  uint32_t offset = 0;  // from the bundle file's first byte
  uint32_t size = 0;
};
typedef std::vector<AssetBundleFile> AssetBundleFileList;

// The download-cache files a bundle was read from.
struct AssetBundleCachedFiles
{
  int32_t version = 0;
  std::vector<LabeledString> files;
};

class AssetBundle : public NamedObject
{
  BRIMO_OBJECT_CLASS(AssetBundle, NamedObject, 142)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // Ordered by plain byte-wise comparison; equal paths keep their order.
  typedef std::multimap<LabeledString, AssetInfo> AssetMap;
  typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> Range;
  typedef std::vector<std::pair<int32_t, uint32_t>> ClassHashes;
  typedef std::vector<AssetBundleScriptInfo> ScriptHashes;

  AssetBundle(MemLabelId label, ObjectCreationMode mode);
  ~AssetBundle() override;

  // The unloader of unused assets keeps the bundle but does not follow it:
  // assets only the bundle lists count as unused and load again on demand.
  bool ExcludeFromDependencyWalk() const override { return true; }

  // The entries of the path, lower-cased first (ASCII letters only).
  Range GetPathRange(std::string_view path) const;
  const AssetMap& GetContainer() const { return m_Container; }
  const AssetInfo& GetMainAssetInfo() const { return m_MainAsset; }
  // The instance ids of the asset's slice, cut to the table.
  std::vector<int32_t> GetPreloadSlice(const AssetInfo& info) const;
  // Loads each id of the slice that is not in memory.
  void PreloadAssetSlice(const AssetInfo& info) const;

  // The entries' assets (with their slices loaded) whose managed class is
  // the type or derives from it, and the first component of that type of
  // each game object entry, in entry order.
  void CollectAssets(Range range, MonoClass* type, std::vector<Object*>& results, bool stopAtFirst) const;
  // The first match of the name; null when none.
  Object* Load(std::string_view name, MonoClass* type) const;
  std::vector<Object*> LoadAll(MonoClass* type) const;
  bool Contains(std::string_view name) const;
  // The main asset with its slice loaded first; null when it has none.
  Object* GetMainAsset() const;

  // The names of the files the bundle keeps mounted: from its web stream, else
  // its cached files record, else its file list; empty once unloaded.
  std::vector<LabeledString> GetFileNames() const;

  // Run-time ownership. The bundle retains the stream it is given.
  void SetWebStream(BrimoWebStream* stream);
  BrimoWebStream* GetWebStream() const { return m_WebStream; }
  void SetCachedFiles(std::unique_ptr<AssetBundleCachedFiles> cached) { m_CachedFiles = std::move(cached); }
  const AssetBundleCachedFiles* GetCachedFiles() const { return m_CachedFiles.get(); }
  void SetFileList(std::unique_ptr<AssetBundleFileList> files) { m_FileList = std::move(files); }
  const AssetBundleFileList* GetFileList() const { return m_FileList.get(); }
  void ClearFileList() { m_FileList.reset(); }

  std::vector<PPtr<Object>> m_PreloadTable;
  AssetMap m_Container;
  AssetInfo m_MainAsset;
  ScriptHashes m_ScriptCompatibility;
  ClassHashes m_ClassCompatibility;

private:
  BrimoWebStream* m_WebStream = nullptr;
  std::unique_ptr<AssetBundleCachedFiles> m_CachedFiles;
  std::unique_ptr<AssetBundleFileList> m_FileList;
};

// The asset of that name (the main asset for an empty name) with its preload
// slice read on the preload thread. An asset already live, or one without a
// slice, answers a finished operation without queueing.
LoadLevelOperation* LoadAssetBundleAssetAsync(const AssetBundle& bundle, std::string_view assetName);
// The same lookup; loads the slice at once on the calling thread.
void LoadAssetBundleAssetPreloads(const AssetBundle& bundle, std::string_view assetName);
