/*
 * Stores a bundle's path-to-asset map and preload table, and answers lookups by loading objects on
 * demand. A lookup lower-cases the path, takes the matching range of the map and loads each
 * candidate; a match then has its slice of the preload table loaded as well. The asynchronous path
 * resolves the same entry but hands the slice's ids to the preload manager instead. Serialization
 * fills the tables, whereas the web stream, cached record and file list are attached at run time
 * and are not stored.
 */
#include "Runtime/Misc/AssetBundleClasses.h"
#include <algorithm>

#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/StringUtility.h"

void ProvideAssetBundleClassImplementations()
{
  ProvideClassImplementation(ResourceManager::kClassID, MakeClassImplementation<ResourceManager>(&ProduceObject<ResourceManager>));
  ProvideClassImplementation(AssetBundle::kClassID, MakeClassImplementation<AssetBundle>(&ProduceObject<AssetBundle>));
}

template<class TransferFunction>
void AssetInfo::Transfer(TransferFunction& transfer)
{
  transfer.Transfer(preloadIndex, "preloadIndex");
  transfer.Transfer(preloadSize, "preloadSize");
  transfer.Transfer(asset, "asset");
}

template<class TransferFunction>
void AssetBundleScriptInfo::Transfer(TransferFunction& transfer)
{
  transfer.Transfer(className, "className");
  // A string can have any byte length, so the position is realigned before the next field.
  transfer.Align();
  transfer.Transfer(nameSpace, "nameSpace");
  transfer.Align();
  transfer.Transfer(assemblyName, "assemblyName");
  transfer.Align();
  transfer.Transfer(hash, "hash");
}

AssetBundle::AssetBundle(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
  // Bundles are kept out of saving; the other hide flags stay clear.
  SetHideFlags(kDontSave);
}

AssetBundle::~AssetBundle()
{
  // Gives back the bundle's reference to the stream; the other two owned records free themselves.
  SetWebStream(nullptr);
}

void AssetBundle::SetWebStream(BrimoWebStream* stream)
{
  // Retain comes before Release so that setting the stream already held cannot drop its last
  // reference in between.
  if (stream != nullptr)
    stream->Retain();
  if (m_WebStream != nullptr)
    m_WebStream->Release();
  m_WebStream = stream;
}

template<class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  if (transfer.IsSafeRead() && transfer.StoredVersionAtMost(1))
  {
    // Version 1 had no preload table: every asset gets an empty slice.
    std::multimap<LabeledString, PPtr<Object>> container;
    PPtr<Object> mainAsset;
    transfer.Transfer(container, "m_Container");
    transfer.Transfer(mainAsset, "m_MainAsset");
    m_PreloadTable.clear();
    m_Container.clear();
    // The source map is already sorted, so inserting at the end is cheap and keeps entries with
    // equal paths in their order.
    for (const auto& entry : container)
      m_Container.emplace_hint(m_Container.end(), entry.first, AssetInfo{0, 0, entry.second});
    m_MainAsset = AssetInfo{0, 0, mainAsset};
    // Version 1 is read without hash lists. Clearing these leaves the compatibility checks nothing
    // to compare, so they pass.
    m_ScriptCompatibility.clear();
    m_ClassCompatibility.clear();
    return;
  }
  transfer.Transfer(m_PreloadTable, "m_PreloadTable");
  if constexpr (TransferFunction::IsRemapReferences())
  {
    // Entries are visited through a copy: the container keeps its values.
    for (const auto& entry : m_Container)
    {
      AssetInfo copy = entry.second;
      transfer.Transfer(copy, "data");
    }
  }
  else
  {
    transfer.Transfer(m_Container, "m_Container");
  }
  transfer.Transfer(m_MainAsset, "m_MainAsset");
  transfer.Transfer(m_ScriptCompatibility, "m_ScriptCompatibility");
  transfer.Transfer(m_ClassCompatibility, "m_ClassCompatibility");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AssetBundle)

AssetBundle::Range AssetBundle::GetPathRange(std::string_view path) const
{
  // Keys are matched as stored, so an entry is found only if its key is lower case: "Textures/Sky"
  // finds "textures/sky". An unknown path gives two equal iterators that need not be end(), so
  // callers compare first with second.
  LabeledString key = MakeLabeledString(path, kMemSerialization);
  ToLowerInPlace(key);
  return m_Container.equal_range(key);
}

std::vector<int32_t> AssetBundle::GetPreloadSlice(const AssetInfo& info) const
{
  std::vector<int32_t> ids;
  const int64_t tableSize = int64_t(m_PreloadTable.size());
  // With a table of 10, index 8 and size 5 give the range 8 to 10, two ids; index -2 and size 5
  // give 0 to 3, three ids. A negative size gives an empty range, because last cannot fall below
  // first. The 64-bit sum keeps a large index plus size from overflowing.
  const int64_t first = std::clamp<int64_t>(info.preloadIndex, 0, tableSize);
  const int64_t last = std::clamp<int64_t>(int64_t(info.preloadIndex) + info.preloadSize, first, tableSize);
  for (int64_t i = first; i < last; ++i)
    ids.push_back(m_PreloadTable[size_t(i)].GetInstanceID());
  return ids;
}

void AssetBundle::PreloadAssetSlice(const AssetInfo& info) const
{
  if (info.preloadSize <= 0)
    return;
  for (int32_t id : GetPreloadSlice(info))
  {
    // Null references and objects already in memory are passed over, so repeating the call does
    // not reload them.
    if (id != 0 && FindObjectById(id) == nullptr)
      LoadObjectById(id);
  }
}

void AssetBundle::CollectAssets(Range range, MonoClass* type, std::vector<Object*>& results, bool stopAtFirst) const
{
  for (AssetMap::const_iterator it = range.first; it != range.second; ++it)
  {
    const AssetInfo& info = it->second;
    // The asset has to be loaded before its class can be tested. Its slice waits until there is a
    // match, so entries of other types do not pull in their dependencies. An asset that cannot be
    // loaded is skipped.
    Object* asset = info.asset.GetInstanceID() != 0 ? FindOrLoadObject(info.asset.GetInstanceID()) : nullptr;
    if (asset == nullptr)
      continue;
    MonoObject* wrapper = ObjectToScriptObject(asset);
    if (wrapper != nullptr && type != nullptr)
    {
      MonoClass* klass = mono_object_get_class(wrapper);
      // The last argument makes Mono count implemented interfaces too, so type may be an
      // interface.
      if (klass == type || mono_class_is_subclass_of(klass, type, 1))
      {
        PreloadAssetSlice(info);
        results.push_back(asset);
        if (stopAtFirst)
          return;
      }
    }
    // This is a second test, not an alternative: one entry can add both the game object and its
    // component. With stopAtFirst the object itself wins.
    if (asset->IsDerivedFrom(GameObject::kClassID))
    {
      if (Component* component = FindComponentOfScriptClass(*static_cast<GameObject*>(asset), type))
      {
        PreloadAssetSlice(info);
        results.push_back(component);
        if (stopAtFirst)
          return;
      }
    }
  }
}

Object* AssetBundle::Load(std::string_view name, MonoClass* type) const
{
  std::vector<Object*> results;
  // Several entries may share a path, and the search passes over those of the wrong type until one
  // matches.
  CollectAssets(GetPathRange(name), type, results, true);
  return results.empty() ? nullptr : results.front();
}

std::vector<Object*> AssetBundle::LoadAll(MonoClass* type) const
{
  std::vector<Object*> results;
  CollectAssets(Range(m_Container.begin(), m_Container.end()), type, results, false);
  return results;
}

bool AssetBundle::Contains(std::string_view name) const
{
  Range range = GetPathRange(name);
  return range.first != range.second;
}

Object* AssetBundle::GetMainAsset() const
{
  // An empty name selects the main asset's entry, whose slice is loaded before the asset itself.
  LoadAssetBundleAssetPreloads(*this, std::string_view());
  return FindOrLoadObject(m_MainAsset.asset.GetInstanceID());
}

std::vector<LabeledString> AssetBundle::GetFileNames() const
{
  std::vector<LabeledString> names;
  FileStream* files = m_WebStream != nullptr ? m_WebStream->GetFileStream() : nullptr;
  // Only these two stream kinds supply names here; a stream of another kind falls through to the
  // cached record, then to the file list.
  if (files != nullptr && (files->GetKind() == kFileStreamCompressedMemory || files->GetKind() == kFileStreamStoredMemory))
  {
    for (const FileStream::File& file : files->GetFiles())
      names.push_back(file.name);
  }
  else if (m_CachedFiles != nullptr)
  {
    names = m_CachedFiles->files;
  }
  else if (m_FileList != nullptr)
  {
    for (const AssetBundleFile& file : *m_FileList)
      names.push_back(file.name);
  }
  return names;
}

namespace
{
// The asset entry of the name: the first entry of that path, or the main
// asset for an empty name; an unknown name gives an empty entry.
AssetInfo FindAssetInfo(const AssetBundle& bundle, std::string_view assetName)
{
  if (assetName.empty())
    return bundle.GetMainAssetInfo();
  AssetBundle::Range range = bundle.GetPathRange(assetName);
  return range.first != range.second ? range.first->second : AssetInfo{};
}

bool NeedsPreload(const AssetInfo& info)
{
  // An asset already in memory is taken to have its slice loaded, so the slice is not looked at
  // again.
  return info.preloadSize > 0 && FindObjectById(info.asset.GetInstanceID()) == nullptr;
}
}

LoadLevelOperation* LoadAssetBundleAssetAsync(const AssetBundle& bundle, std::string_view assetName)
{
  const AssetInfo info = FindAssetInfo(bundle, assetName);
  LoadLevelOperation* operation = new LoadLevelOperation("", "", -1, LoadLevelOperation::kLoadAssetBundleAsset, false);
  if (!NeedsPreload(info))
  {
    operation->MarkDone();
    return operation;
  }
  // The operation receives a list of ids rather than the bundle. It covers the slice alone; the
  // asset's own id is not added.
  operation->m_PreloadInstanceIDs = bundle.GetPreloadSlice(info);
  GetPreloadManager().AddToQueue(operation);
  return operation;
}

void LoadAssetBundleAssetPreloads(const AssetBundle& bundle, std::string_view assetName)
{
  const AssetInfo info = FindAssetInfo(bundle, assetName);
  if (NeedsPreload(info))
    bundle.PreloadAssetSlice(info);
}
