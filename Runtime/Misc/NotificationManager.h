#pragma once
// NotificationManager: the global manager (slot 12) through which engine
// code asks to be called back when something happens to one object. An
// observer registers a callback for a notification message on a target; the
// code that causes the event posts the message for that target. Notification
// messages are the identifiers with the notification option; scripts never
// receive them.
//
// The manager numbers the notification messages it finds when it is made
// (in byte order of their names) and keeps one table per message, from
// target instance id (0 for no target) to observers in registration order.
// A post calls only the earliest observer of its target. It has no stored
// fields. Main thread only.

#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

class NotificationManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(NotificationManager, GlobalGameManager, 52)
public:
  typedef void (*NotificationCallback)(Object* posted, void* userData);

  // Gives every notification message in the identifier list its index, and
  // becomes the receiver of the object model's notification posts.
  NotificationManager(MemLabelId label, ObjectCreationMode mode);

  // Appended after the observers already registered for the same target.
  void AddObserver(const MessageIdentifier& message, void* userData, NotificationCallback callback, Object* target);
  // Calls the earliest observer of the target, when there is one.
  void PostNotification(const MessageIdentifier& message, Object* target);
  // Removes every registration of userData for the message.
  bool RemoveObserver(const MessageIdentifier& message, void* userData);

private:
  struct Observer
  {
    NotificationCallback callback;
    void* userData;
  };
  typedef std::multimap<int32_t, Observer> ObserverTable;

  // Null for a message that was no notification when the manager was made.
  ObserverTable* FindTable(const MessageIdentifier& message);

  std::vector<ObserverTable> m_Tables;
};

// The manager in slot 12; null before it exists.
NotificationManager* GetNotificationManagerPtr();
