#include "Runtime/Misc/AssetBundleClasses.h"
#include <algorithm>

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/ResourceManager.h"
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
void AssetBundle::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(m_PreloadTable, "m_PreloadTable");
  transfer.Transfer(m_Container, "m_Container");
  transfer.Transfer(m_MainAsset, "m_MainAsset");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AssetBundle)

AssetBundle::Range AssetBundle::GetPathRange(std::string_view path) const
{
  LabeledString key = MakeLabeledString(path, kMemSerialization);
  ToLowerInPlace(key);
  return m_Container.equal_range(key);
}

std::vector<int32_t> AssetBundle::GetPreloadSlice(const AssetInfo& info) const
{
  std::vector<int32_t> ids;
  const int64_t tableSize = int64_t(m_PreloadTable.size());
  const int64_t first = std::clamp<int64_t>(info.preloadIndex, 0, tableSize);
  const int64_t last = std::clamp<int64_t>(int64_t(info.preloadIndex) + info.preloadSize, first, tableSize);
  for (int64_t i = first; i < last; ++i)
    ids.push_back(m_PreloadTable[size_t(i)].GetInstanceID());
  return ids;
}

namespace
{
// The asset entry of the name: the first entry of that path, or the main
// asset for an empty name; an unknown name gives an empty entry.
AssetInfo FindAssetInfo(const AssetBundle& bundle, std::string_view assetName)
{
  if (assetName.empty())
    return bundle.GetMainAsset();
  AssetBundle::Range range = bundle.GetPathRange(assetName);
  return range.first != range.second ? range.first->second : AssetInfo{};
}

bool NeedsPreload(const AssetInfo& info)
{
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
  operation->m_PreloadInstanceIDs = bundle.GetPreloadSlice(info);
  GetPreloadManager().AddToQueue(operation);
  return operation;
}

void LoadAssetBundleAssetPreloads(const AssetBundle& bundle, std::string_view assetName)
{
  const AssetInfo info = FindAssetInfo(bundle, assetName);
  if (!NeedsPreload(info))
    return;
  for (int32_t id : bundle.GetPreloadSlice(info))
  {
    if (id != 0 && FindObjectById(id) == nullptr)
      LoadObjectById(id);
  }
}
