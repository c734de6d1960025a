/*
 * Checks how the notification manager finds observers by notification, target object and receiver.
 * Record is the callback throughout and appends what it was given to gNotificationCalls, which
 * SetUp empties. The receivers are merely the addresses of m_First and m_Second, so a recorded
 * userData tells which registration was called.
 */
#include <gtest/gtest.h>

#include <vector>
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Misc/NotificationManager.h"
#include "ShellTestSupport.h"

namespace
{
// The flag is what makes this a notification. The message below lacks it, and the manager ignores
// observers and posts for it.
MessageIdentifier kOnTestNotification("OnTestNotification", kMessageUseNotificationManager);
MessageIdentifier kOnTestMessage("OnTestMessage");

struct Call
{
  Object* posted;
  void* userData;
};
std::vector<Call> gNotificationCalls;

void Record(Object* posted, void* userData)
{
  gNotificationCalls.push_back(Call{posted, userData});
}

class Notifications : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gNotificationCalls.clear();
    for (Object*& target : m_Targets)
      target = CreateObjectOfClass(EditorExtension::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
  }
  void TearDown() override
  {
    for (Object* target : m_Targets)
      DeleteObject(target);
  }

  ScopedManager<NotificationManager> m_Manager{kNotificationManagerSlot};
  Object* m_Targets[3] = {};
  int32_t m_First = 0;
  int32_t m_Second = 0;
};

TEST_F(Notifications, NotificationsAreNumberedInNameOrderAndOtherMessagesAreLeftAlone)
{
  // Ids follow the names: "OnDestroyedComponent" sorts before "OnTestNotification", so its id is
  // the smaller one.
  EXPECT_LT(kOnDestroyedComponent.messageID, kOnTestNotification.messageID);
  EXPECT_GE(kOnDestroyedComponent.messageID, 0);
  m_Manager->AddObserver(kOnTestMessage, &m_First, &Record, m_Targets[0]);
  m_Manager->PostNotification(kOnTestMessage, m_Targets[0]);
  EXPECT_TRUE(gNotificationCalls.empty());
  EXPECT_FALSE(m_Manager->RemoveObserver(kOnTestMessage, &m_First));
}

TEST_F(Notifications, APostCallsTheEarliestObserverOfItsTargetOnly)
{
  m_Manager->PostNotification(kOnTestNotification, m_Targets[0]);
  EXPECT_TRUE(gNotificationCalls.empty()) << "nobody observes the target";

  m_Manager->AddObserver(kOnTestNotification, &m_First, &Record, m_Targets[0]);
  m_Manager->AddObserver(kOnTestNotification, &m_Second, &Record, m_Targets[0]);
  m_Manager->AddObserver(kOnDestroyedComponent, &m_Second, &Record, m_Targets[1]);
  // Two observers match this post, yet just the first one added is called. The next post finds no
  // one, since the observer on that target waits for another notification.
  m_Manager->PostNotification(kOnTestNotification, m_Targets[0]);
  m_Manager->PostNotification(kOnTestNotification, m_Targets[1]);
  ASSERT_EQ(1u, gNotificationCalls.size());
  EXPECT_EQ(m_Targets[0], gNotificationCalls[0].posted);
  EXPECT_EQ(&m_First, gNotificationCalls[0].userData);

  EXPECT_TRUE(m_Manager->RemoveObserver(kOnTestNotification, &m_First));
  m_Manager->PostNotification(kOnTestNotification, m_Targets[0]);
  ASSERT_EQ(2u, gNotificationCalls.size());
  EXPECT_EQ(&m_Second, gNotificationCalls[1].userData);
}

TEST_F(Notifications, OneRemovalTakesAReceiverOffEveryTargetAndThePostWithoutTargetUsesKeyZero)
{
  for (Object* target : m_Targets)
    m_Manager->AddObserver(kOnTestNotification, &m_First, &Record, target);
  // A null target is a key of its own and no wildcard: the three posts to real targets below do
  // not reach this observer. The removal that follows clears three registrations of m_First at
  // once, so repeating it returns false.
  m_Manager->AddObserver(kOnTestNotification, &m_Second, &Record, nullptr);
  EXPECT_TRUE(m_Manager->RemoveObserver(kOnTestNotification, &m_First));
  EXPECT_FALSE(m_Manager->RemoveObserver(kOnTestNotification, &m_First));
  for (Object* target : m_Targets)
    m_Manager->PostNotification(kOnTestNotification, target);
  EXPECT_TRUE(gNotificationCalls.empty());

  // The object model's posts reach the manager in its slot.
  PostNotification(kOnTestNotification, nullptr);
  ASSERT_EQ(1u, gNotificationCalls.size());
  EXPECT_EQ(nullptr, gNotificationCalls[0].posted);
  EXPECT_EQ(&m_Second, gNotificationCalls[0].userData);
}
}
