// The stored layouts of the network manager (class 149) and the network view
// (class 148), pinned by bytes laid out by hand from their field tables, in
// both byte orders, with the type names their trees carry.
#include <gtest/gtest.h>

#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
  // Objects come from the class factory, not from new, so the tests hand them back with
  // DeleteObject.
  template<class T>
  T* Make()
  {
    return static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  }

  // Builds the type tree from a live object and looks up each path in it. The ASSERT leaves only
  // this helper: a missing path ends the remaining field checks, while the calling test goes on.
  template<class T>
  void ExpectFieldTypes(T& object, std::initializer_list<std::pair<const char*, const char*>> fields)
  {
    const TypeTree tree = GenerateTree(object);
    for (const auto& [path, type] : fields)
    {
      const TypeTree* node = FindTypeTreeNodeByPath(tree, path);
      ASSERT_NE(nullptr, node) << path;
      EXPECT_EQ(type, std::string(node->typeName.c_str())) << path;
    }
  }

  // Each 4-byte value reversed: what the byte-swapped writer makes.
  std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes)
  {
    // Works on whole words, so 02 00 00 00 becomes 00 00 00 02, and a tail shorter than four bytes
    // stays as it is. This fits the manager's layout, which holds nothing but 4-byte values.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
  }
}

TEST(NetworkStoredLayout, TheManagerStoresLogLevelSendRateAndThePrefabTable)
{
  ByteBuilder stored;
  stored.I32(2);                                   // m_DebugLevel
  stored.F32(30.0f);                               // m_Sendrate
  stored.I32(2);                                   // m_AssetToPrefab: two pairs, ordered by GUID words
  // The second GUID word is all ones, yet this key must stay ahead of the next one: the first
  // words, 1 and 2, decide the order.
  stored.U32(1).U32(0xFFFFFFFF).U32(0).U32(0);     //   first: GUID
  stored.I32(0).I32(0);                            //   second: PPtr<GameObject>, none
  stored.U32(2).U32(0).U32(0).U32(0);
  stored.I32(0).I32(0);
  for (bool swapped : {false, true})
  {
    NetworkManager* manager = Make<NetworkManager>();
    const std::vector<uint8_t> bytes = swapped ? SwapWords(stored.Data()) : stored.Data();
    // The number of bytes read must equal the input size, so a field added to or dropped from the
    // layout shows here even when the values still look right.
    if (swapped)
      EXPECT_EQ(bytes.size(), ReadStream<SwappedStreamReadTransfer>(bytes, *manager));
    else
      EXPECT_EQ(bytes.size(), ReadStream<StreamReadTransfer>(bytes, *manager));
    manager->PostLoad(kPostLoadFromFile);
    EXPECT_EQ(2, manager->GetDebugLevel());
    EXPECT_EQ(30.0f, manager->GetSendRate());
    ASSERT_EQ(2u, manager->GetAssetToPrefab().size());
    EXPECT_EQ(0xFFFFFFFFu, manager->GetAssetToPrefab().begin()->first.data[1]);
    // Both pairs hold the same empty prefab reference, so two GUIDs give one entry on the prefab
    // side.
    EXPECT_EQ(1u, manager->GetPrefabAssets().size());
    // Either input must come back out in both byte orders, so nothing of the source order may stay
    // in the object.
    EXPECT_EQ(stored.Data(), WriteStream<StreamWriteTransfer>(*manager)) << swapped;
    EXPECT_EQ(SwapWords(stored.Data()), WriteStream<SwappedStreamWriteTransfer>(*manager)) << swapped;
    if (!swapped)
      ExpectFieldTypes(*manager, {{"m_DebugLevel", "int"},
                                  {"m_Sendrate", "float"},
                                  {"m_AssetToPrefab", "map"},
                                  {"m_AssetToPrefab.Array.data", "pair"},
                                  {"m_AssetToPrefab.Array.data.first", "GUID"},
                                  {"m_AssetToPrefab.Array.data.first.data[3]", "UInt32"},
                                  {"m_AssetToPrefab.Array.data.second", "PPtr<GameObject>"}});
    DeleteObject(manager);
  }
}

TEST(NetworkStoredLayout, TheViewStoresSynchronizationObservedAndViewID)
{
  ByteBuilder stored;
  stored.I32(0).I32(0);       // m_GameObject: file id, path id
  // The flag sits at offset 8 and three zero bytes fill up to 12, where the next integer starts.
  stored.U8(1).U8(0).U8(0).U8(0); // m_Enabled, aligned
  stored.I32(2);              // m_StateSynchronization
  stored.I32(0).I32(0);       // m_Observed: none
  stored.U32(700).U32(1);     // m_ViewID: m_ID, m_Type (a scene id)
  NetworkView* view = Make<NetworkView>();
  EXPECT_EQ(stored.Size(), ReadStream<StreamReadTransfer>(stored.Data(), *view));
  EXPECT_EQ(2, view->GetStateSynchronization());
  EXPECT_EQ(NetworkViewID::Scene(700, 0), view->GetViewID());
  EXPECT_EQ(stored.Data(), WriteStream<StreamWriteTransfer>(*view));
  ExpectFieldTypes(*view, {{"m_StateSynchronization", "int"},
                           {"m_Observed", "PPtr<Component>"},
                           {"m_ViewID", "NetworkViewID"},
                           {"m_ViewID.m_ID", "UInt32"},
                           {"m_ViewID.m_Type", "UInt32"}});
  const TypeTree tree = GenerateTree(*view);
  // Only this one bit is pinned; the node's other flags can change without failing the test.
  EXPECT_EQ(0x10, FindTypeTreeNodeByPath(tree, "m_ViewID")->metaFlags & 0x10);

  // The swapped form is checked by a round trip: written from the first view, read into the
  // second, then compared in plain order with the hand-laid bytes. SwapWords cannot supply the
  // swapped bytes here, as it would move the one-byte m_Enabled into its padding.
  NetworkView* swapped = Make<NetworkView>();
  ReadStream<SwappedStreamReadTransfer>(WriteStream<SwappedStreamWriteTransfer>(*view), *swapped);
  EXPECT_EQ(stored.Data(), WriteStream<StreamWriteTransfer>(*swapped));
  DeleteObject(swapped);
  DeleteObject(view);
}
