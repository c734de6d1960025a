/*
 * Routes a posted message to one registered callback through two lookups: the message's id picks a
 * table, and the target's instance id picks the entry in it. The constructor writes those ids into
 * the identifier objects themselves, so an identifier has to be in the global list before the
 * manager is made. Adding, posting and removing share one lookup and do nothing for a message it
 * rejects.
 */
#include "Runtime/Misc/NotificationManager.h"

#include <cstring>
#include <set>
#include "Runtime/BaseClasses/MessageHandler.h"

namespace
{
// Compares the text, not the pointers, so two identifiers with the same name get one index and
// share a table.
struct NameLess
{
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

void PostToNotificationManager(const MessageIdentifier& message, Object* target)
{
  if (NotificationManager* manager = GetNotificationManagerPtr())
    manager->PostNotification(message, target);
}

int32_t TargetKey(Object* target)
{
  return target != nullptr ? target->GetInstanceID() : 0;
}
}

NotificationManager::NotificationManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
  // Notifications are never numbered by the message handler, so their
  // identifiers' ids are free to hold the table index.
  std::set<const char*, NameLess> names;
  for (const MessageIdentifier* message : GetMessageIdentifierList())
  {
    if (message->HasOption(kMessageUseNotificationManager))
      names.insert(message->messageName);
  }
  m_Tables.resize(names.size());
  // A second pass is needed because an index is final only once every name is in the set: "B",
  // "A", "C" become 1, 0, 2.
  for (MessageIdentifier* message : GetMessageIdentifierList())
  {
    auto found = names.find(message->messageName);
    if (message->HasOption(kMessageUseNotificationManager) && found != names.end())
      message->messageID = static_cast<int32_t>(std::distance(names.begin(), found));
  }
  // The poster looks the manager up at each post, so it may stay installed.
  SetPostNotificationFunction(&PostToNotificationManager);
}

NotificationManager::ObserverTable* NotificationManager::FindTable(const MessageIdentifier& message)
{
  // The option is tested first because an ordinary message may carry an id that also lies within
  // the table range.
  if (!message.HasOption(kMessageUseNotificationManager) || message.messageID < 0 ||
      static_cast<size_t>(message.messageID) >= m_Tables.size())
    return nullptr;
  return &m_Tables[static_cast<size_t>(message.messageID)];
}

void NotificationManager::AddObserver(const MessageIdentifier& message, void* userData, NotificationCallback callback,
                                      Object* target)
{
  // emplace puts an equal key behind its equals, which keeps registration order; registering twice
  // leaves two entries.
  if (ObserverTable* table = FindTable(message))
    table->emplace(TargetKey(target), Observer{callback, userData});
}

void NotificationManager::PostNotification(const MessageIdentifier& message, Object* target)
{
  ObserverTable* table = FindTable(message);
  if (table == nullptr)
    return;
  // The first entry of the key is the earliest registered (find may land on any).
  auto found = table->lower_bound(TargetKey(target));
  // The entry is not read again after the call, so a callback may remove its own registration.
  if (found != table->end() && found->first == TargetKey(target))
    found->second.callback(target, found->second.userData);
}

bool NotificationManager::RemoveObserver(const MessageIdentifier& message, void* userData)
{
  ObserverTable* table = FindTable(message);
  if (table == nullptr)
    return false;
  bool removed = false;
  // userData is not the key, so the whole table is walked, across every target.
  for (auto it = table->begin(); it != table->end();)
  {
    if (it->second.userData == userData)
    {
      it = table->erase(it);
      removed = true;
    }
    else
    {
      ++it;
    }
  }
  return removed;
}

NotificationManager* GetNotificationManagerPtr()
{
  return static_cast<NotificationManager*>(GetManagerFromSlot(kNotificationManagerSlot));
}
