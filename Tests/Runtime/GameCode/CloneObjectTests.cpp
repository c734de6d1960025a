/*
 * Clones game objects, components and assets and checks what is copied, what is shared and what is
 * told about it. LinkComponent and LinkAsset each carry a reference, which shows whether a clone
 * points at another clone or at the source's target. The fixture installs factories for them
 * before any object is created by class id. CloneObject and InstantiateObject do the whole job,
 * while CloneObjectsCore and CloneObjectAt fill a remap table and leave the post-load to a later
 * PostLoadClones. The last tests cover a factory that runs out and a hierarchy too deep for
 * recursion.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Runtime/GameCode/ScopedClassFactories.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// A component with a value and a reference, filed under a listed component class.
class LinkComponent : public Component
{
  // The id is what the factory is installed under, so creating an object of this class id yields a
  // LinkComponent and the casts from Object in the tests hold.
  BRIMO_OBJECT_CLASS(LinkComponent, Component, 193)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LinkComponent(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
  // Records the mode instead of passing the call on to the base class, so a test can tell how
  // often and in which mode a clone was post-loaded.
  void PostLoad(PostLoadMode mode) override { postLoads.push_back(mode); }

  float value = 0.0f;
  PPtr<Object> target;
  // Left out of Transfer, so it is a record of this one instance and not part of the serialized
  // state.
  std::vector<int32_t> postLoads;
};

template<class TransferFunction>
void LinkComponent::Transfer(TransferFunction& transfer)
{
  // The base fields go first, as they include what a component stores for itself; a field not
  // transferred here is not part of the object's serialized state.
  Super::Transfer(transfer);
  transfer.Transfer(value, "m_Value");
  transfer.Transfer(target, "m_Target");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LinkComponent)

// A named asset with a reference, filed as a material.
class LinkAsset : public NamedObject
{
  BRIMO_OBJECT_CLASS(LinkAsset, NamedObject, 21)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LinkAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
  PPtr<Object> texture;
};

template<class TransferFunction>
void LinkAsset::Transfer(TransferFunction& transfer)
{
  // The named object's fields, as its own transfer (not visible here) writes them.
  EditorExtension::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name");
  // A name can have any length, so the stream is aligned again before the reference that follows.
  transfer.Align();
  transfer.Transfer(texture, "m_Texture");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LinkAsset)

// A GameObject factory that runs out: it produces as many game objects as are
// left, then nothing.
int gGameObjectsLeft = 0;
// Must be given its count in gGameObjectsLeft beforehand. With a count of 1 the first request gets
// a game object and the second gets null.
Object* ProduceLimitedGameObject(MemLabelId label, ObjectCreationMode mode)
{
  if (gGameObjectsLeft == 0)
    return nullptr;
  --gGameObjectsLeft;
  return ProduceObject<GameObject>(label, mode);
}

// q and -q describe the same rotation, hence the absolute value. For unit quaternions the dot
// product is the cosine of half the angle between them, so the bound of 1 - 1e-5 allows about
// 0.009 radians, or half a degree.
void ExpectSameRotation(const Quaternionf& expected, const Quaternionf& actual)
{
  EXPECT_GT(std::fabs(Dot(expected, actual)), 1.0f - 1e-5f);
}

class CloneObjectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EnsureTestMessageHandler();
    TestEvents().clear();
    m_Factories.Install(LinkComponent::kClassID, &ProduceObject<LinkComponent>);
    m_Factories.Install(LinkAsset::kClassID, &ProduceObject<LinkAsset>);
    m_Factories.Install(TestLight::kClassID, &ProduceObject<TestLight>);
  }

  // Resets the transform so that the position and scale a test sets are the only ones in play. The
  // game object is left inactive.
  GameObject* MakeNode(const char* name, Transform* parent)
  {
    GameObject* gameObject = MakeTestGameObjectWithTransform(name);
    Transform* transform = gameObject->QueryComponent<Transform>();
    transform->Reset();
    if (parent != nullptr)
      transform->SetParent(parent, 0);
    return gameObject;
  }

  // The cast relies on the factory installed in SetUp for this class id. The game object takes the
  // component in, so it is torn down with it.
  LinkComponent* AddLink(GameObject& gameObject, float value)
  {
    LinkComponent* link = static_cast<LinkComponent*>(CreateObjectOfClass(LinkComponent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    link->value = value;
    gameObject.AttachComponent(*link);
    return link;
  }

  // Deletes the hierarchy below a root game object.
  static void DestroyHierarchy(GameObject* gameObject)
  {
    // Children go first, because they are reached through this object's transform. The function
    // calls itself once per level, so it suits the shallow hierarchies here and not the deep chain
    // of the last test.
    Transform* transform = gameObject->QueryComponent<Transform>();
    for (size_t i = 0; transform != nullptr && i < transform->GetChildrenCount(); ++i)
      DestroyHierarchy(transform->GetChild(i)->GetGameObjectPtr());
    DestroyTestGameObject(gameObject);
  }

  ScopedClassFactories m_Factories;
};
}

TEST_F(CloneObjectTest, ClonesTheHierarchyAndRedirectsInternalReferences)
{
  // Lies outside the cloned hierarchy, so a reference to it must survive unchanged, whereas the
  // reference from childLink to rootLink must move to the clone.
  Object* outside = CreateObjectOfClass(18, 0, kMemBaseObject, kCreateObjectDefault);
  GameObject* root = MakeNode("Box", nullptr);
  GameObject* child = MakeNode("Child", root->QueryComponent<Transform>());
  root->QueryComponent<Transform>()->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
  child->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
  LinkComponent* rootLink = AddLink(*root, 1.5f);
  LinkComponent* childLink = AddLink(*child, 2.5f);
  rootLink->target = outside;
  childLink->target = rootLink;

  // Cloning a component clones its whole game object and returns the component's clone.
  Object* result = CloneObject(*rootLink);
  ASSERT_NE(nullptr, result);
  ASSERT_EQ(LinkComponent::kClassID, result->GetClassID());
  LinkComponent* rootLinkClone = static_cast<LinkComponent*>(result);
  EXPECT_NE(rootLink, rootLinkClone);
  // The clone is a run-time object with a negative instance id of its own.
  EXPECT_LT(rootLinkClone->GetInstanceID(), 0);
  GameObject* rootClone = rootLinkClone->GetGameObjectPtr();
  ASSERT_NE(nullptr, rootClone);
  EXPECT_NE(root, rootClone);
  // The suffix goes on the root of the clone; the child further down is still called "Child".
  EXPECT_STREQ("Box(Clone)", rootClone->GetName());
  EXPECT_STREQ("Box", root->GetName());
  // The source was never activated; its clone is.
  EXPECT_FALSE(root->IsActive());
  EXPECT_TRUE(rootClone->IsActive());
  EXPECT_EQ(1.5f, rootLinkClone->value);
  EXPECT_EQ(outside, rootLinkClone->target.Dereference());
  // Exactly one entry: post-loading a clone twice would fail here as surely as not at all.
  EXPECT_EQ((std::vector<int32_t>{kPostLoadCreated}), rootLinkClone->postLoads);

  Transform* rootTransformClone = rootClone->QueryComponent<Transform>();
  ASSERT_NE(nullptr, rootTransformClone);
  EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), rootTransformClone->GetLocalPosition());
  ASSERT_EQ(1u, rootTransformClone->GetChildrenCount());
  Transform* childTransformClone = rootTransformClone->GetChild(0);
  EXPECT_NE(child->QueryComponent<Transform>(), childTransformClone);
  EXPECT_EQ(rootTransformClone, childTransformClone->GetParent());
  EXPECT_EQ(Vector3f(2.0f, 2.0f, 2.0f), childTransformClone->GetLocalScale());
  GameObject* childClone = childTransformClone->GetGameObjectPtr();
  ASSERT_NE(nullptr, childClone);
  EXPECT_STREQ("Child", childClone->GetName());
  LinkComponent* childLinkClone = childClone->QueryComponent<LinkComponent>();
  ASSERT_NE(nullptr, childLinkClone);
  EXPECT_EQ(2.5f, childLinkClone->value);
  // The child's reference was to a component of its parent, so the redirection has to work across
  // game objects and not just within one.
  EXPECT_EQ(rootLinkClone, childLinkClone->target.Dereference());
  // The sources keep their own links.
  EXPECT_EQ(rootLink, childLink->target.Dereference());
  // Guards against the cloned child being hung under the source transform.
  EXPECT_EQ(1u, root->QueryComponent<Transform>()->GetChildrenCount());

  // A clone of a clone gets the suffix once more.
  Object* second = CloneObject(*rootClone);
  ASSERT_NE(nullptr, second);
  EXPECT_STREQ("Box(Clone)(Clone)", second->GetName());

  // The three hierarchies share nothing, so each is destroyed separately; the outside object
  // belongs to none of them and is deleted by itself.
  DestroyHierarchy(static_cast<GameObject*>(second));
  DestroyHierarchy(rootClone);
  DestroyHierarchy(root);
  DeleteObject(outside);
}

TEST_F(CloneObjectTest, AnAssetIsClonedAloneAndKeepsItsReferences)
{
  Object* texture = CreateObjectOfClass(18, 0, kMemBaseObject, kCreateObjectDefault);
  LinkAsset* material = static_cast<LinkAsset*>(CreateObjectOfClass(LinkAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  material->SetName("Stone");
  material->texture = texture;

  TempRemapTable map(kMemSerializationTemp);
  Object* clone = CloneObjectsCore(*material, map);
  ASSERT_NE(nullptr, clone);
  // One entry stands for the asset alone. The texture was reached through a reference and is
  // neither cloned nor remapped.
  EXPECT_EQ(1u, map.size());
  // The core function keeps the name as it is; the suffix appears in the clone made by CloneObject
  // below.
  EXPECT_STREQ("Stone", clone->GetName());
  EXPECT_EQ(texture, static_cast<LinkAsset*>(clone)->texture.Dereference());
  // Set by hand between cloning and post-loading, to show that PostLoadClones resets the flags.
  clone->SetHideFlags(kHideInHierarchy);
  PostLoadClones(map);
  EXPECT_EQ(0u, clone->GetHideFlags());

  Object* named = CloneObject(*material);
  EXPECT_STREQ("Stone(Clone)", named->GetName());

  DeleteObject(named);
  DeleteObject(clone);
  DeleteObject(material);
  DeleteObject(texture);
}

TEST_F(CloneObjectTest, InstantiatePlacesTheCloneAndPostLoadsIt)
{
  GameObject* root = MakeNode("Root", nullptr);
  GameObject* child = MakeNode("Inner", root->QueryComponent<Transform>());
  child->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
  root->AttachComponent(*MakeTestComponent<TestLight>("source"));
  // Drops what creating and attaching the light recorded, so that later entries come from the
  // clones.
  TestEvents().clear();

  const Quaternionf rotation = EulerToQuaternion(Vector3f(0.0f, 0.5f, 0.0f));
  // The given position replaces the local (0, 1, 0) of the source. With no parent, local and world
  // position are the same, so the result is (5, 0, 0) and not (5, 1, 0).
  Object* clone = InstantiateObject(*child, Vector3f(5.0f, 0.0f, 0.0f), rotation);
  ASSERT_NE(nullptr, clone);
  GameObject* childClone = static_cast<GameObject*>(clone);
  EXPECT_STREQ("Inner(Clone)", childClone->GetName());
  // Instantiating a child copies it and what is below it, as a new root.
  Transform* transform = childClone->QueryComponent<Transform>();
  EXPECT_EQ(nullptr, transform->GetParent());
  EXPECT_EQ(Vector3f(5.0f, 0.0f, 0.0f), transform->GetPosition());
  EXPECT_EQ(1u, root->QueryComponent<Transform>()->GetChildrenCount());

  ExpectSameRotation(rotation, transform->GetRotation());

  // The components of the clones are post-loaded as made by code; the
  // placement alone (CloneObjectAt) leaves that to the caller.
  TempRemapTable map(kMemSerializationTemp);
  Object* rootClone = CloneObjectAt(*root, Vector3f(1.0f, 0.0f, 0.0f), rotation, map);
  ASSERT_NE(nullptr, rootClone);
  EXPECT_EQ(Vector3f(1.0f, 0.0f, 0.0f), static_cast<GameObject*>(rootClone)->QueryComponent<Transform>()->GetPosition());
  // The first clone was of the child, which has no light, and the second has not been post-loaded
  // yet, so nothing may be recorded so far.
  EXPECT_TRUE(TestEvents().empty());
  PostLoadClones(map);
  ASSERT_FALSE(TestEvents().empty());
  // The label "source" does not show up in the entry, so it was the clone that was post-loaded and
  // not the original light.
  EXPECT_EQ(" PostLoad 4", TestEvents().front());

  DestroyHierarchy(static_cast<GameObject*>(rootClone));
  DestroyHierarchy(childClone);
  DestroyHierarchy(root);
}

TEST_F(CloneObjectTest, AGameObjectThatCannotBeProducedIsLeftOutWithItsHierarchy)
{
  GameObject* root = MakeNode("Root", nullptr);
  GameObject* child = MakeNode("Child", root->QueryComponent<Transform>());
  AddLink(*root, 1.0f);
  LinkComponent* childLink = AddLink(*child, 2.0f);
  // Counted once the sources exist, so a later difference is made up of clones alone.
  const uint32_t liveBefore = GetInstanceIdMap()->size();
  ScopedClassFactories failing;
  // Installed after the sources are built, so the limit applies to the cloning and not to the
  // setup.
  failing.Install(GameObject::kClassID, &ProduceLimitedGameObject);
  LogCapture log;

  // Nothing at all: no clone, no component clones left behind.
  gGameObjectsLeft = 0;
  EXPECT_EQ(nullptr, CloneObject(*root));
  // Starts from a component of the child, so it is the child's game object that fails and is named
  // in the second message.
  EXPECT_EQ(nullptr, InstantiateObject(*childLink, Vector3f::zero, Quaternionf::identity()));
  EXPECT_EQ((std::vector<std::string>{"Can't clone the game object 'Root': a GameObject can't be produced.",
                                      "Can't clone the game object 'Child': a GameObject can't be produced."}),
            log.Take());
  // An equal count shows that no transform or link clone was left behind without a game object.
  EXPECT_EQ(liveBefore, GetInstanceIdMap()->size());

  // The root alone: the child and what is below it are left out.
  gGameObjectsLeft = 1;
  Object* clone = CloneObject(*root);
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ((std::vector<std::string>{"Can't clone the game object 'Child': a GameObject can't be produced."}), log.Take());
  GameObject* rootClone = static_cast<GameObject*>(clone);
  // The transform and the link. Together with the game object itself they are the three extra
  // objects counted below.
  EXPECT_EQ(2u, rootClone->GetComponentCount());
  EXPECT_EQ(0u, rootClone->QueryComponent<Transform>()->GetChildrenCount());
  EXPECT_EQ(liveBefore + 3, GetInstanceIdMap()->size());

  DestroyHierarchy(rootClone);
  DestroyHierarchy(root);
}

TEST_F(CloneObjectTest, ClonesAHierarchyDeeperThanTheCallStack)
{
  std::vector<GameObject*> chain = MakeTestChain(kStackBreakingDepth);

  // Without the post-load: each cloned transform's would walk its own subtree,
  // which is quadratic over a chain this deep.
  TempRemapTable map(kMemSerializationTemp);
  Object* clone = CloneObjectsCore(*chain.front(), map);
  ASSERT_NE(nullptr, clone);
  // Two entries per level: the game object and its transform.
  EXPECT_EQ(2 * kStackBreakingDepth, map.size());
  Transform* level = static_cast<GameObject*>(clone)->QueryComponent<Transform>();
  size_t levels = 1;
  // Walks down in a loop, for the same reason the cloning must not recurse. The parent check ends
  // the walk early at a broken link, and the level count then falls short.
  while (level->GetChildrenCount() == 1 && level->GetChild(0)->GetParent() == level)
  {
    level = level->GetChild(0);
    ++levels;
  }
  EXPECT_EQ(kStackBreakingDepth, levels);
  // The walk ended at the clone's own leaf and did not stray into the source chain.
  EXPECT_NE(chain.back()->QueryComponent<Transform>(), level);

  // Not DestroyHierarchy, whose recursion would go as deep as the chain.
  DestroyObjectImmediate(clone);
  DestroyTestChain(chain);
}
