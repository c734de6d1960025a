/*
 * Checks how stored objects get their instance ids and come into memory. A path maps to a file
 * index, the remapper turns file index and local id into an even positive id, and a lookup by that
 * id opens the file and reads the object. References inside a file go the same way, through its
 * list of external files. The fixture writes two small linked files into the current folder, and
 * its tests load, unload, delete and reload their objects. The rest covers refused files and
 * paths, loading on a second thread, and the order in which the locks may be taken.
 */
#include <gtest/gtest.h>
#include <thread>
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Serialize/PersistentTestClasses.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// --- Remapper ----------------------------------------------------------------------

TEST(Remapper, HandsOutEvenIdsFromTwoAndKeepsThemPerObject)
{
  // Each new pair of file index and local id takes the highest id so far plus 2, and a known pair
  // gets its old id back. A negative file index gives 0, the id for no object.
  Remapper remapper;
  EXPECT_EQ(2, remapper.GetOrCreateInstanceId(0, 5));
  EXPECT_EQ(4, remapper.GetOrCreateInstanceId(0, 6));
  EXPECT_EQ(6, remapper.GetOrCreateInstanceId(1, 5));
  EXPECT_EQ(2, remapper.GetOrCreateInstanceId(0, 5));
  EXPECT_EQ(0, remapper.GetOrCreateInstanceId(-1, 5));

  SerializedObjectIdentifier where;
  ASSERT_TRUE(remapper.InstanceIdToLocalId(6, where));
  EXPECT_EQ(1, where.serializedFileIndex);
  EXPECT_EQ(5, where.localIdentifierInFile);
  // A failed lookup also resets the result. Without that, where would still hold file 1 and local
  // id 5 from the lookup of id 6.
  EXPECT_FALSE(remapper.InstanceIdToLocalId(8, where));
  EXPECT_EQ(-1, where.serializedFileIndex);
  EXPECT_EQ(0, where.localIdentifierInFile);

  remapper.ReserveInstanceIdsUpTo(10000);
  EXPECT_EQ(10002, remapper.GetOrCreateInstanceId(2, 1));
  // Reserving only raises the highest id. It already stands at 10002, so a second reservation up
  // to 10000 changes nothing and the next id is 10004.
  remapper.ReserveInstanceIdsUpTo(10000);
  EXPECT_EQ(10004, remapper.GetOrCreateInstanceId(2, 2));
}

TEST(Remapper, RemovingAFileForgetsOnlyItsObjects)
{
  Remapper remapper;
  const int32_t a = remapper.GetOrCreateInstanceId(3, 1);
  const int32_t b = remapper.GetOrCreateInstanceId(3, 900);
  const int32_t other = remapper.GetOrCreateInstanceId(4, 1);

  dynamic_array<int32_t> removed;
  remapper.RemoveFileIndex(3, removed);
  ASSERT_EQ(2u, removed.size());
  EXPECT_EQ(a, removed[0]);
  EXPECT_EQ(b, removed[1]);
  EXPECT_FALSE(remapper.IsMapped(a));
  EXPECT_TRUE(remapper.IsMapped(other));
  // The pair gets a new id rather than its old one, so an id kept from before the removal can't
  // quietly lead to an object again.
  EXPECT_NE(a, remapper.GetOrCreateInstanceId(3, 1));

  remapper.Remove(other);
  EXPECT_FALSE(remapper.IsMapped(other));
  // Removing an id that is no longer mapped has to be harmless.
  remapper.Remove(other);
}

TEST(Remapper, PreallocatedRangeGivesArithmeticIdsWithoutMapEntries)
{
  Remapper remapper;
  remapper.GetOrCreateInstanceId(0, 1);  // highest is 2
  int32_t base = 0;
  // The block for file 5 starts at the next free id, 4, and local id n gets base + 2 * n. Local id
  // 1 becomes 6 and local id 7 becomes 18, with no map entry for either; the one counted below
  // belongs to file 0.
  ASSERT_TRUE(remapper.PreallocateIdRange(5, 7, &base));
  EXPECT_EQ(4, base);
  EXPECT_EQ(base + 2, remapper.GetOrCreateInstanceId(5, 1));
  EXPECT_EQ(base + 14, remapper.GetOrCreateInstanceId(5, 7));
  EXPECT_EQ(0u + 1, remapper.GetMappedCount());
  SerializedObjectIdentifier where;
  // The way back is arithmetic as well: (8 - 4) / 2 = 2.
  ASSERT_TRUE(remapper.InstanceIdToLocalId(base + 4, where));
  EXPECT_EQ(5, where.serializedFileIndex);
  EXPECT_EQ(2, where.localIdentifierInFile);
  // A local id past the block would alias ids handed out later: it is mapped.
  const int32_t outside = remapper.GetOrCreateInstanceId(5, 8);
  // The formula would also give 4 + 2 * 8 = 20, the same as the highest id 18 plus 2. Only the
  // mapped count, now 2, shows that this id went through the map.
  EXPECT_EQ(base + 16, outside);
  EXPECT_EQ(2u, remapper.GetMappedCount());

  // Ids from the block have no map entries, so they stop resolving as soon as the range is
  // cleared.
  remapper.ClearPreallocatedIdRange();
  EXPECT_FALSE(remapper.InstanceIdToLocalId(base + 2, where));
  // Each local id takes two instance ids, so a block of INT32_MAX can't fit and is refused before
  // anything is handed out.
  EXPECT_FALSE(remapper.PreallocateIdRange(5, INT32_MAX, &base));
}

// A scene whose block reaches the top of the id range leaves no ids for
// later objects: they get none (logged once), never a wrapped negative id,
// and the ids handed out before keep their objects.
TEST(Remapper, UsedUpIdsGiveNoneInsteadOfWrapping)
{
  Remapper remapper;
  const int32_t first = remapper.GetOrCreateInstanceId(0, 1);
  int32_t base = 0;
  // The base is 4 and the count 1073741820, so the block ends at 4 + 2 * 1073741820 = INT32_MAX -
  // 3. That leaves exactly one even id, INT32_MAX - 1, for the next object.
  ASSERT_TRUE(remapper.PreallocateIdRange(1, (INT32_MAX - 4) / 2 - 1, &base));
  remapper.ClearPreallocatedIdRange();
  LogCapture log;
  const int32_t last = remapper.GetOrCreateInstanceId(0, 2);
  EXPECT_EQ(INT32_MAX - 1, last);
  EXPECT_EQ(0, remapper.GetOrCreateInstanceId(0, 3));
  EXPECT_EQ(0, remapper.GetOrCreateInstanceId(2, 1));
  EXPECT_EQ(INT32_MAX - 1, remapper.GetHighestInstanceId());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "No instance ids are left"));
  EXPECT_EQ(first, remapper.GetOrCreateInstanceId(0, 1));
  EXPECT_EQ(last, remapper.GetOrCreateInstanceId(0, 2));
}

// --- Path table and remapping ----------------------------------------------------------

TEST(PersistentManagerPaths, PathsIgnoreAsciiCaseAndKeepTheFirstForm)
{
  StandalonePersistentManager manager(0, 2);
  // With false the call only looks the path up and gives -1 when it is unknown; with true it adds
  // the path.
  EXPECT_EQ(-1, manager.InsertPathName("Level0", false));
  const int32_t index = manager.InsertPathName("Level0", true);
  EXPECT_EQ(0, index);
  EXPECT_EQ(index, manager.InsertPathName("LEVEL0", true));
  EXPECT_EQ(index, manager.InsertPathName("level0", false));
  // Index 1 shows that the other spellings of Level0 took no entry of their own.
  EXPECT_EQ(1, manager.InsertPathName("sharedassets0.assets", true));
  EXPECT_EQ("Level0", manager.GetPathNameAt(index));
  EXPECT_EQ("Level0", manager.GetFileRefAt(index).path);
  EXPECT_EQ("", manager.GetPathNameAt(7));
  EXPECT_EQ(&manager, GetPersistentManagerPtr());
}

TEST(PersistentManagerPaths, PathRemapKeepsTheFirstReplacementAndErasesOnEmpty)
{
  StandalonePersistentManager manager(0, 2);
  manager.SetPathRemap("library/brimo default resources", "/data/Resources/brimo default resources");
  // The key matches the first one apart from case, so this replacement is ignored. An empty
  // replacement erases the entry, and the path then resolves to its plain absolute form.
  manager.SetPathRemap("Library/Brimo Default Resources", "/elsewhere");
  EXPECT_EQ("/data/Resources/brimo default resources", manager.RemapPath("LIBRARY/brimo default resources"));
  manager.SetPathRemap("library/brimo default resources", "");
  EXPECT_EQ(PathToAbsolutePath("library/brimo default resources"), manager.RemapPath("library/brimo default resources"));
}

TEST(PersistentManagerPaths, OnlyRelativePathsInsideTheDataFolderOrBuiltinsMayBeReferenced)
{
  struct Case
  {
    const char* path;
    bool allowed;
  };
  // A ".." segment is refused wherever it stands and with either slash, even in levels\..\secret,
  // which would end up inside the folder again. Dots within a name, as in b..c, are no such
  // segment. Absolute paths, network shares and drive prefixes are refused too, including c:file,
  // which has no slash after the drive.
  const Case cases[] = {
    {"sharedassets0.assets", true},
    {"Resources/builtin_extra.assets", true},
    {"Library/Brimo Default Resources", true},
    {"library/brimo editor resources", true},
    {"a/b..c/d", true},
    {"../secret", false},
    {"levels/../../secret", false},
    {"levels\\..\\secret", false},
    {"..", false},
    {"/etc/passwd", false},
    {"\\\\server\\share\\file", false},
    {"C:/Windows/win.ini", false},
    {"c:file", false},
    {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.allowed, PersistentManager::IsAllowedExternalPath(c.path)) << c.path;
}

// --- Files, ids and objects --------------------------------------------------------------

class PersistentManagerFiles : public ::testing::Test
{
protected:
  // Members are destroyed in reverse order, so the manager goes before the folder its streams read
  // from and before the classes of the objects it loads. Keep it last.
  PersistentTestClasses classes;
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};

  // "main.assets": node 1 (value 11) references node 5 of the same file
  // strongly and node 3 of "shared.assets" weakly; node 5 (value 55).
  // "shared.assets": node 3 (value 33).
  void WriteTwoFiles()
  {
    // The nodes live only inside this function. Once it returns, the values exist just in the two
    // files, so whatever a test finds was read from there.
    PersistentTestNode shared(kMemBaseObject, kCreateObjectDefault);
    shared.m_Name = "shared";
    shared.m_Value = 33;
    // References are written by instance id, so a node needs one before another node can point at
    // it.
    AssignInstanceId(&shared);
    SerializedFileWriter sharedWriter;
    sharedWriter.AddObject(3, shared);
    ASSERT_TRUE(sharedWriter.WriteToFile(folder.Child("shared.assets")));

    PersistentTestNode first(kMemBaseObject, kCreateObjectDefault);
    PersistentTestNode second(kMemBaseObject, kCreateObjectDefault);
    AssignInstanceId(&first);
    AssignInstanceId(&second);
    first.m_Name = "first";
    first.m_Value = 11;
    first.m_Strong = &second;
    first.m_Weak = &shared;
    second.m_Name = "second";
    second.m_Value = 55;
    SerializedFileWriter mainWriter;
    const int32_t sharedFile = mainWriter.AddExternal("shared.assets");
    // The shared node isn't added to this writer, so its id must be tied by hand to external file
    // sharedFile and local id 3. Otherwise the weak reference would have no place in a file to
    // name.
    mainWriter.MapReference(shared.GetInstanceID(), sharedFile, 3);
    mainWriter.AddObject(1, first);
    mainWriter.AddObject(5, second);
    ASSERT_TRUE(mainWriter.WriteToFile(folder.Child("main.assets")));
  }

  // The lookup reads the object from its file if it isn't in memory yet, and gives null if that
  // fails.
  PersistentTestNode* Load(int32_t instanceID) { return dynamic_instanceID_cast<PersistentTestNode*>(instanceID); }
};

TEST_F(PersistentManagerFiles, LoadObjectByIdFollowsAnExternalReferenceIntoASecondFile)
{
  WriteTwoFiles();
  // Asking for an id doesn't need the file to be open or even present; the file is opened when the
  // object is loaded.
  const int32_t firstID = manager.LocalIdToInstanceId("main.assets", 1);
  PersistentTestNode* first = Load(firstID);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("first", first->m_Name);
  EXPECT_EQ(11, first->m_Value);
  EXPECT_TRUE(first->IsPersistent());
  EXPECT_EQ(1, first->m_PostLoadCount);
  EXPECT_EQ(kPostLoadFromFile, first->m_LastPostLoadMode);
  EXPECT_EQ(first, FindObjectById(firstID));

  PersistentTestNode* second = dynamic_cast<PersistentTestNode*>(first->m_Strong.Dereference());
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(55, second->m_Value);
  EXPECT_EQ(manager.LocalIdToInstanceId("main.assets", 5), second->GetInstanceID());

  PersistentTestNode* shared = dynamic_cast<PersistentTestNode*>(first->m_Weak.Dereference());
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ("shared", shared->m_Name);
  EXPECT_EQ(33, shared->m_Value);
  EXPECT_EQ(manager.LocalIdToInstanceId("shared.assets", 3), shared->GetInstanceID());
  EXPECT_EQ("shared.assets", manager.GetPathNameOfInstanceId(shared->GetInstanceID()));
  // Nothing here opened this file directly: resolving the weak reference did. The lookup ignores
  // case, as the path table does.
  EXPECT_TRUE(manager.IsStreamLoaded("SHARED.assets"));

  InstanceIdSet loaded;
  manager.CollectLoadedInstanceIdsAtPath("main.assets", loaded);
  // Only the two nodes of main.assets belong here. The shared node is loaded as well, but it is
  // stored in the other file.
  EXPECT_EQ((InstanceIdSet{firstID, second->GetInstanceID()}), loaded);

  // Loaded objects outlive the pointers that found them, so the test deletes them itself.
  DeleteObject(first);
  DeleteObject(second);
  DeleteObject(shared);
}

TEST_F(PersistentManagerFiles, UnknownAndMissingObjectsAnswerNull)
{
  WriteTwoFiles();
  EXPECT_EQ(nullptr, LoadObjectById(123456));
  EXPECT_FALSE(InstanceIdExists(123456));
  // Ids are handed out for any path and local id, so a missing object or file shows only when the
  // load gives null.
  EXPECT_EQ(nullptr, LoadObjectById(manager.LocalIdToInstanceId("main.assets", 2)));
  EXPECT_EQ(nullptr, LoadObjectById(manager.LocalIdToInstanceId("nowhere.assets", 1)));
  EXPECT_EQ(nullptr, LoadObjectById(manager.LocalIdToInstanceId("", 1)));
  EXPECT_EQ(-1, manager.GetStoredClassId("main.assets", 2));
  EXPECT_EQ(PersistentTestNode::kClassID, manager.GetStoredClassId("main.assets", 5));
  EXPECT_TRUE(InstanceIdExists(manager.LocalIdToInstanceId("main.assets", 5)));
  EXPECT_FALSE(manager.IsStreamLoaded("nowhere.assets"));
}

TEST_F(PersistentManagerFiles, IdsSurviveAnUnloadAndAreNewAfterForgetting)
{
  WriteTwoFiles();
  const int32_t id = manager.LocalIdToInstanceId("shared.assets", 3);
  PersistentTestNode* shared = Load(id);
  ASSERT_NE(nullptr, shared);
  // The object leaves memory without being detached from its file, and the
  // file is closed: the id stays with the stored object.
  DeleteObjectLocked(shared);
  manager.UnloadStream("shared.assets");
  EXPECT_FALSE(manager.IsStreamLoaded("shared.assets"));
  EXPECT_EQ(nullptr, FindObjectById(id));
  // The mapping from stored object to id is kept apart from the open stream, so closing the file
  // doesn't touch it.
  EXPECT_EQ(id, manager.LocalIdToInstanceId("shared.assets", 3));

  // The main file's reference still leads to the same id.
  PersistentTestNode* first = Load(manager.LocalIdToInstanceId("main.assets", 1));
  ASSERT_NE(nullptr, first);
  // The reference holds an id and not a pointer, so it can be compared before the shared node is
  // back in memory.
  EXPECT_EQ(id, first->m_Weak.GetInstanceID());
  shared = Load(id);
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ(33, shared->m_Value);
  DeleteObject(first);
  // Node 5 is removed by id because the test holds no pointer to it.
  DestroyObjectById(manager.LocalIdToInstanceId("main.assets", 5));

  // Unloading the object with detach mode 0 forgets its id as well.
  DestroyObjectById(id);
  // The result tells whether the path is known to the manager; never.assets has not been used, so
  // it gives false.
  EXPECT_TRUE(manager.ForgetInstanceIdsAtPath("shared.assets"));
  EXPECT_FALSE(manager.ForgetInstanceIdsAtPath("never.assets"));
  const int32_t fresh = manager.LocalIdToInstanceId("shared.assets", 3);
  EXPECT_NE(id, fresh);
  // The old id has lost its mapping and finds nothing, while the new one reads the same stored
  // node.
  EXPECT_EQ(nullptr, LoadObjectById(id));
  PersistentTestNode* again = Load(fresh);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(33, again->m_Value);
  DeleteObject(again);
}

TEST_F(PersistentManagerFiles, DeletedObjectsAreNeverReadAgain)
{
  WriteTwoFiles();
  const int32_t id = manager.LocalIdToInstanceId("main.assets", 5);
  PersistentTestNode* node = Load(id);
  ASSERT_NE(nullptr, node);
  DeleteObject(node);  // detaches with mode 1
  EXPECT_EQ(nullptr, LoadObjectById(id));
  // The bytes are still on disk, but the manager remembers the deletion by local id. That is why
  // even the new id requested below loads nothing.
  EXPECT_EQ(-1, manager.GetStoredClassId("main.assets", 5));
  EXPECT_NE(id, manager.LocalIdToInstanceId("main.assets", 5));
  EXPECT_EQ(nullptr, LoadObjectById(manager.LocalIdToInstanceId("main.assets", 5)));

  // A run-time object is not the files' business.
  PersistentTestNode runtime(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(&runtime);
  // This id came from AssignInstanceId and has no mapping to a file, so detaching it must leave
  // the object alone.
  manager.DetachObjectFromFile(runtime.GetInstanceID(), 0);
  EXPECT_FALSE(runtime.IsPersistent());
}

TEST_F(PersistentManagerFiles, ReloadFromDiskReadsTheStoredStateIntoTheSameObject)
{
  WriteTwoFiles();
  PersistentTestNode* node = Load(manager.LocalIdToInstanceId("main.assets", 5));
  ASSERT_NE(nullptr, node);
  node->m_Value = 999;
  // The stored 55 replaces 999 in the same object, so pointers and the id held elsewhere stay
  // valid.
  EXPECT_TRUE(manager.ReloadFromDisk(node));
  EXPECT_EQ(55, node->m_Value);
  EXPECT_EQ(node, FindObjectById(node->GetInstanceID()));

  LogCapture log;
  PersistentTestNode runtime(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(&runtime);
  EXPECT_FALSE(manager.ReloadFromDisk(&runtime));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Trying to reload asset from disk that is not stored on disk"));
  DeleteObject(node);
}

TEST_F(PersistentManagerFiles, ReferencesResolveRelativeToTheFileBeingRead)
{
  WriteTwoFiles();
  // The lock is held across opening the stream and the whole scope, so no other thread can change
  // the current file between two conversions.
  manager.Lock();
  const int32_t mainIndex = manager.InsertPathName("main.assets", true);
  // Opening the file brings in its list of externals, which the file numbers below index.
  ASSERT_NE(nullptr, manager.GetStreamAtIndex(mainIndex));
  {
    PersistentManager::NameSpaceScope scope(manager, mainIndex);
    // Local id 0 means no object, whatever the file number. The next two name files outside the
    // list, which holds only number 1, and also give 0 instead of failing.
    EXPECT_EQ(0, SerializedRefToInstanceId(SerializedObjectRef{1, 0}));
    EXPECT_EQ(0, SerializedRefToInstanceId(SerializedObjectRef{2, 3}));
    EXPECT_EQ(0, SerializedRefToInstanceId(SerializedObjectRef{-1, 3}));
    const int32_t shared = SerializedRefToInstanceId(SerializedObjectRef{1, 3});
    EXPECT_EQ(manager.LocalIdToInstanceId("shared.assets", 3), shared);
    // File number 0 is the file being read, and the others count its externals from 1.
    EXPECT_EQ(manager.LocalIdToInstanceId("main.assets", 7), SerializedRefToInstanceId(SerializedObjectRef{0, 7}));

    SerializedObjectRef back = InstanceIdToSerializedRef(shared);
    EXPECT_EQ(1, back.fileID);
    EXPECT_EQ(3, back.pathID);
    // A file the current one does not list yet becomes a new external.
    const int32_t elsewhere = manager.LocalIdToInstanceId("other.assets", 9);
    // shared.assets is external 1, so the new one becomes 2. The number that gave 0 above now
    // resolves.
    back = InstanceIdToSerializedRef(elsewhere);
    EXPECT_EQ(2, back.fileID);
    EXPECT_EQ(9, back.pathID);
    EXPECT_EQ(elsewhere, SerializedRefToInstanceId(SerializedObjectRef{2, 9}));
    // An id that no file stores has no form a file could hold, so it becomes the empty reference.
    back = InstanceIdToSerializedRef(-12345);
    EXPECT_EQ(0, back.fileID);
    EXPECT_EQ(0, back.pathID);
  }
  manager.Unlock();
}

TEST_F(PersistentManagerFiles, AHostileExternalPathIsRefusedAndLogged)
{
  // The target file exists and is well formed, so a reference that comes back empty was refused
  // for its path and not because the file was absent.
  const LabeledString outside = folder.Child("outside.assets");
  PersistentTestNode secret(kMemBaseObject, kCreateObjectDefault);
  secret.m_Value = 7;
  AssignInstanceId(&secret);
  SerializedFileWriter outsideWriter;
  outsideWriter.AddObject(1, secret);
  ASSERT_TRUE(outsideWriter.WriteToFile(outside));

  const char* const hostile[] = {"../outside.assets", outside.c_str()};
  for (const char* path : hostile)
  {
    CreateDirectoryRecursive(folder.Child("data"));
    PersistentTestNode holder(kMemBaseObject, kCreateObjectDefault);
    AssignInstanceId(&holder);
    holder.m_Weak = &secret;
    SerializedFileWriter writer;
    const int32_t file = writer.AddExternal(path);
    writer.MapReference(secret.GetInstanceID(), file, 1);
    writer.AddObject(1, holder);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("data/hostile.assets")));

    // From inside data, both the relative and the absolute spelling lead to the same
    // outside.assets.
    SetCurrentDirectory(folder.Child("data"));
    LogCapture log;
    const int32_t id = manager.LocalIdToInstanceId("hostile.assets", 1);
    PersistentTestNode* loaded = Load(id);
    ASSERT_NE(nullptr, loaded) << path;
    // Only the reference is dropped; the object holding it still loads.
    EXPECT_EQ(0, loaded->m_Weak.GetInstanceID()) << path;
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "the reference is refused")) << path;
    // A lookup that doesn't insert shows that the refused path never entered the path table.
    EXPECT_EQ(-1, manager.InsertPathName(path, false)) << path;
    DeleteObject(loaded);
    // The next pass writes other content under the same name, so the open stream and the old ids
    // must both be gone, or it would meet the state of this pass.
    manager.UnloadStream("hostile.assets");
    manager.ForgetInstanceIdsAtPath("hostile.assets");
    SetCurrentDirectory(folder.Folder().Path());
  }
}

TEST_F(PersistentManagerFiles, UnloadUnusedStreamsClosesOnlyFilesOpenedOnDemand)
{
  WriteTwoFiles();
  ASSERT_TRUE(manager.OpenStreamAtPath("main.assets", folder.Child("main.assets")));
  EXPECT_TRUE(manager.IsStreamPathRegistered("main.assets"));
  // A file opened explicitly stays open until it is unloaded by name, so there is nothing to close
  // yet.
  EXPECT_EQ(0, manager.UnloadUnusedStreams());
  EXPECT_TRUE(manager.IsStreamLoaded("main.assets"));

  manager.Lock();
  // This call opens the file on demand, which makes it the one stream that the cleanup below
  // closes.
  ASSERT_NE(nullptr, manager.GetSerializedFileAtPath("shared.assets"));
  manager.Unlock();
  EXPECT_EQ(1, manager.UnloadUnusedStreams());
  EXPECT_FALSE(manager.IsStreamLoaded("shared.assets"));
  EXPECT_TRUE(manager.IsStreamLoaded("main.assets"));

  // The two ways of opening differ for a stream that is already loaded: this one gives false,
  // while OpenStreamAtPath logs a message, gives true and counts as a second registration.
  EXPECT_FALSE(manager.OpenStreamAtOffset("main.assets", folder.Child("main.assets"), kTransferFromDataFile, 0));
  LogCapture log;
  EXPECT_TRUE(manager.OpenStreamAtPath("main.assets", folder.Child("main.assets")));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Tryng to load a stream which is already loaded."));

  manager.UnloadStream("main.assets");
  EXPECT_FALSE(manager.IsStreamLoaded("main.assets"));
  EXPECT_TRUE(manager.IsStreamPathRegistered("main.assets"));  // opened twice, unloaded once
  EXPECT_FALSE(manager.OpenStreamAtPath("missing.assets", folder.Child("missing.assets")));
}

TEST_F(PersistentManagerFiles, FilesHeldInMemoryReadLikeFilesOnDisk)
{
  WriteTwoFiles();
  LabeledString bytes;
  ASSERT_TRUE(ReadStringFromFile(&bytes, folder.Child("shared.assets")));
  // The string serves as a plain byte buffer. It stays alive until after the unload at the end, so
  // the stream doesn't outlast it.
  ASSERT_TRUE(manager.OpenStreamFromMemory("memory.assets", reinterpret_cast<const uint8_t*>(bytes.data()), 0, bytes.size()));
  PersistentTestNode* node = Load(manager.LocalIdToInstanceId("memory.assets", 3));
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(33, node->m_Value);
  // A stream from memory was opened explicitly and can't be found again by its path on disk, so
  // the cleanup leaves it alone.
  EXPECT_EQ(0, manager.UnloadUnusedStreams());
  DeleteObject(node);
  manager.UnloadStream("memory.assets");
}

TEST_F(PersistentManagerFiles, ObjectsReadOnAnotherThreadWaitForTheMainThread)
{
  WriteTwoFiles();
  const int32_t id = manager.LocalIdToInstanceId("main.assets", 5);
  Object* threaded = nullptr;
  std::thread loader([&] { threaded = FindOrLoadObjectAnyThread(id); });
  // The join must come before threaded is read: it makes the other thread's write visible here.
  loader.join();
  ASSERT_NE(nullptr, threaded);
  // Read but not yet live: only the persistent manager knows it.
  EXPECT_EQ(nullptr, FindObjectById(id));
  EXPECT_TRUE(manager.HasThreadedObjects());
  EXPECT_TRUE(manager.IsObjectAvailable(id));
  EXPECT_EQ(threaded, manager.FindInActivationQueue(id));
  // The data is read, but the post-load step has not run; it is left for the main thread.
  EXPECT_EQ(0, static_cast<PersistentTestNode*>(threaded)->m_PostLoadCount);

  // The main thread's lookup integrates it.
  PersistentTestNode* node = Load(id);
  // Integration hands over the very object the other thread built and doesn't read it again. The
  // post-load mode records which way it came.
  EXPECT_EQ(threaded, node);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(node, FindObjectById(id));
  EXPECT_EQ(kPostLoadThreaded, node->m_LastPostLoadMode);
  EXPECT_EQ(55, node->m_Value);
  EXPECT_FALSE(manager.HasThreadedObjects());
  DeleteObject(node);
}

// A level or shared-assets file that is there but refused at its header is
// named once, with the check that failed; a missing file stays silent.
TEST_F(PersistentManagerFiles, AFileRefusedAtItsHeaderIsNamedOnceWithTheCheck)
{
  PersistentTestNode node(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(&node);
  SerializedFileWriter writer;
  writer.AddObject(1, node);
  const std::vector<uint8_t> good = writer.Write();
  ASSERT_GT(good.size(), 20u);
  // Each call changes one byte in its own copy, so a case fails on a single check and good stays
  // intact for the next.
  auto patched = [&good](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // The header stores numbers with the high byte first: 12 in byte 11 reads as version 12. Bytes 4
  // and 12 are the top bytes of the file size and the data offset, so 0x7F makes them far larger
  // than the file. The short case is cut to 19 bytes, one below the header size.
  const struct
  {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* check;
  } cases[] = {
    {"short", std::vector<uint8_t>(good.begin(), good.begin() + 19), "it is shorter than the 20-byte header"},
    {"version", patched(11, 12), "its format version 12 is not one of 2 to 9"},
    {"version 1", patched(11, 1), "its format version 1 is not one of 2 to 9"},
    {"size", patched(4, 0x7F), "its header gives a file size of"},
    {"byte order", patched(16, 2), "its byte-order byte is 2, neither 0 nor 1"},
    {"data offset", patched(12, 0x7F), "its data offset"},
  };
  // The message gives a path that may have folders before the name, so its start and its end are
  // searched separately. The count is asserted first because messages[0] needs an entry.
  auto expectNamed = [](const std::vector<std::string>& messages, const std::string& name, const char* check) {
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("The file '")) << messages[0];
    EXPECT_NE(std::string::npos, messages[0].find(name + "' can not be loaded: " + check)) << messages[0];
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".level";
    ASSERT_TRUE(WriteBytesToFile(c.bytes.data(), int64_t(c.bytes.size()), folder.Child(name.c_str())));
    {
      LogCapture log;
      dynamic_array<int32_t> localIDs;
      dynamic_array<int32_t> instanceIDs;
      EXPECT_EQ(1, manager.LoadFileThreaded(name, localIDs, instanceIDs, -1, true, nullptr));
      // This second attempt meets the same refused file. Both attempts share one capture, so the
      // single expected message proves that the refusal isn't logged again.
      EXPECT_EQ(nullptr, LoadObjectById(manager.LocalIdToInstanceId(name, 1)));
      expectNamed(log.Take(), name, c.check);
    }
    // Files a web stream or a bundle mounts: from memory, and at an odd
    // offset of their container.
    {
      LogCapture log;
      const std::string memoryName = "memory-" + name;
      EXPECT_FALSE(manager.OpenStreamFromMemory(memoryName, c.bytes.data(), 0, c.bytes.size()));
      expectNamed(log.Take(), memoryName, c.check);
    }
    {
      // Three filler bytes put the header at offset 3. The checks must count from there, and the
      // message names the container on disk rather than the mounted name.
      std::vector<uint8_t> container(3, 0xEE);
      container.insert(container.end(), c.bytes.begin(), c.bytes.end());
      const std::string containerName = "container-" + name;
      ASSERT_TRUE(WriteBytesToFile(container.data(), int64_t(container.size()), folder.Child(containerName.c_str())));
      LogCapture log;
      EXPECT_FALSE(manager.OpenStreamAtOffset("mounted-" + name, folder.Child(containerName.c_str()), 0, 3));
      expectNamed(log.Take(), containerName, c.check);
    }
  }
  LogCapture log;
  dynamic_array<int32_t> localIDs;
  dynamic_array<int32_t> instanceIDs;
  // The result is 1 as for a refused file, so only the empty log tells the two apart.
  EXPECT_EQ(1, manager.LoadFileThreaded("missing.level", localIDs, instanceIDs, -1, true, nullptr));
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(PersistentManagerFiles, ReservingLowIdsMovesBothCounters)
{
  manager.ReserveLowInstanceIds();
  // Ids of stored objects go up from the reserved 10000 in steps of 2.
  EXPECT_EQ(10002, manager.LocalIdToInstanceId("a.assets", 1));
  PersistentTestNode runtime(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(&runtime);
  // Run-time ids go down from zero, so being past the reserved part means at most -10002.
  EXPECT_LE(runtime.GetInstanceID(), -10002);
}

TEST(PersistentManagerLocks, TakingAnEarlierLockWhileHoldingALaterOneIsReported)
{
  // The order is main, integration, object table. A thread may take a lock only while it holds no
  // later one, unless it already holds the lock it asks for.
  RankedMutex main(kPersistentMainLock);
  RankedMutex integration(kPersistentIntegrationLock);
  LogCapture log;
  main.Lock();
  integration.Lock();
  main.Lock();  // re-entering is fine
  main.Unlock();
  integration.Unlock();
  main.Unlock();
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), "lock order"));

  integration.Lock();
  // The wrong order is reported but the lock is still taken, so each lock needs its unlock and the
  // count held by this thread must return to 0.
  main.Lock();
  main.Unlock();
  integration.Unlock();
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "lock order violated: taking the main lock while holding the integration lock"));
  EXPECT_EQ(0, RankedMutex::HeldByThisThread(kPersistentMainLock));

  // The object-table lock comes after both; the main lock already held may be re-entered.
  main.Lock();
  {
    ObjectTableAutoLock table;
    main.Lock();
    main.Unlock();
  }
  main.Unlock();
  // Take also empties the capture, so the violation counted above doesn't show up here.
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), "lock order"));
  {
    // Here main isn't held beforehand, so taking it under the table lock is a first entry and is
    // reported, unlike the re-entry above.
    ObjectTableAutoLock table;
    main.Lock();
    main.Unlock();
  }
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "lock order violated: taking the main lock while holding the object-table lock"));
}
}
