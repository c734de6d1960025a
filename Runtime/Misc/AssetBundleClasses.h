#pragma once
// The engine classes the asset-bundle and resource code implements. The player entry (and the
// tools that write game data) file them before the class system starts.
//
// AssetBundle (what is here): the object a loaded bundle hands to scripts. It
// maps asset paths to the bundle's objects; each asset comes with a slice of
// the preload table, the objects that must be read before the asset is used.
// Slices come from the bundle's file: a slice outside the preload table is
// cut to the part inside it. The compatibility lists, the loaders and the
// bundle's files come with the asset-bundle code.

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/SerializeTraits.h"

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

class AssetBundle : public NamedObject
{
  BRIMO_OBJECT_CLASS(AssetBundle, NamedObject, 142)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // Ordered by plain byte-wise comparison; equal paths keep their order.
  typedef std::multimap<LabeledString, AssetInfo> AssetMap;
  typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> Range;

  AssetBundle(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

  // The entries of the path, lower-cased first (ASCII letters only).
  Range GetPathRange(std::string_view path) const;
  const AssetMap& GetContainer() const { return m_Container; }
  const AssetInfo& GetMainAsset() const { return m_MainAsset; }
  // The instance ids of the asset's slice, cut to the table.
  std::vector<int32_t> GetPreloadSlice(const AssetInfo& info) const;

  std::vector<PPtr<Object>> m_PreloadTable;
  AssetMap m_Container;
  AssetInfo m_MainAsset;
};

// The asset of that name (the main asset for an empty name) with its preload
// slice read on the preload thread. An asset already live, or one without a
// slice, answers a finished operation without queueing.
LoadLevelOperation* LoadAssetBundleAssetAsync(const AssetBundle& bundle, std::string_view assetName);
// The same lookup; loads the slice at once on the calling thread.
void LoadAssetBundleAssetPreloads(const AssetBundle& bundle, std::string_view assetName);
