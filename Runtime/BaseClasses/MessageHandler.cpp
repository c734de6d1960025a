/*
 * Turns the handlers that classes register into the tables that message sends consult.
 * NumberMessages must run first, because a registration files its handler under the id the message
 * holds at that moment. Registrations then collect in one shared table, which Initialize completes
 * by inheritance, copies into the handler and condenses into a bit matrix of classes against
 * messages. The queries afterwards read those copies, and out-of-range ids get a neutral answer
 * instead of an error. Notifications take a separate path through one installable function
 * pointer.
 */
#include "Runtime/BaseClasses/MessageHandler.h"
#include <algorithm>
#include <cstdio>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
const char* const kIdentifierReportFile = "Runtime/BaseClasses/MessageIdentifier";
const char* const kHandlerReportFile = "Runtime/BaseClasses/MessageHandler";

// The table is built on the first call, so it exists whenever the first registration arrives.
MessageRegistrationTable& RegistrationTable()
{
  static MessageRegistrationTable table;
  return table;
}

PostNotificationFunction gPostNotification = nullptr;

bool SameTypeName(const char* a, const char* b)
{
  // strcmp may not be given null, so a missing type name is settled here and equals only another
  // missing one.
  if (a == nullptr || b == nullptr)
    return a == b;
  return std::strcmp(a, b) == 0;
}

// Whether a message with these options belongs in the numbering.
bool IsNumbered(const MessageIdentifier& message)
{
  // Messages left out keep the id -1 from their construction, and Register refuses that id.
  return !message.HasOption(kMessageUseNotificationManager);
}
}

// --- Per-class entries ----------------------------------------------------------

void MessageForwarder::GrowTo(size_t messageCount)
{
  if (handlers.size() < messageCount)
    handlers.resize(messageCount, nullptr);
  if (parameterKinds.size() < messageCount)
    parameterKinds.resize(messageCount, 0);
}

// Fills only empty slots, so the order of calls decides who wins: merging the nearest base first
// lets its handler hide the one of a farther base.
void MessageForwarder::InheritFrom(const MessageForwarder& base)
{
  GrowTo(std::max(base.handlers.size(), base.parameterKinds.size()));
  for (size_t m = 0; m < base.handlers.size(); ++m)
  {
    if (handlers[m] == nullptr && base.handlers[m] != nullptr)
    {
      handlers[m] = base.handlers[m];
      // The kind travels with its handler; a kind left at 0 would switch off the type check in
      // Initialize.
      parameterKinds[m] = base.GetParameterKind(static_cast<int32_t>(m));
    }
  }
  // The two pointers move as a pair, so a class with its own catch-all never gets a base's
  // canHandle, even when its own is null.
  if (catchAll == nullptr)
  {
    catchAll = base.catchAll;
    canHandle = base.canHandle;
  }
}

void MessageRegistrationTable::GrowTo(size_t classCount)
{
  while (m_Entries.size() < classCount)
    m_Entries.emplace_back(kMemPermanent);
}

void MessageRegistrationTable::Register(int32_t classID, int32_t messageID, MessageHandlerFunction handler,
                                        int32_t parameterKind, size_t minimumClassCount)
{
  // A negative id would become a huge size in the casts below. A message id of -1 means the
  // message was not numbered before the registration.
  if (classID < 0 || messageID < 0)
  {
    char message[160];
    std::snprintf(message, sizeof(message), "Message handler of class %d registered for an unnumbered message", classID);
    ErrorString(message);
    return;
  }
  GrowTo(std::max(minimumClassCount, static_cast<size_t>(classID) + 1));
  // Taken only after GrowTo, which may reallocate the entries and leave an earlier reference
  // dangling.
  MessageForwarder& entry = m_Entries[classID];
  entry.GrowTo(static_cast<size_t>(messageID) + 1);
  // A second registration for the same class and message replaces the first.
  entry.handlers[messageID] = handler;
  entry.parameterKinds[messageID] = parameterKind;
}

void MessageRegistrationTable::RegisterAll(int32_t classID, MessageHandlerFunction catchAll,
                                           CanHandleMessageFunction canHandle, size_t minimumClassCount)
{
  if (classID < 0)
    return;
  GrowTo(std::max(minimumClassCount, static_cast<size_t>(classID) + 1));
  m_Entries[classID].catchAll = catchAll;
  m_Entries[classID].canHandle = canHandle;
}

// --- The handler ------------------------------------------------------------------

MessageHandler::MessageHandler()
  : m_Forwarders(STLAllocator<MessageForwarder>(kMemPermanent)), m_ClassCount(0), m_MessageCount(0),
    m_Messages(STLAllocator<MessageIdentifier>(kMemPermanent)),
    m_NameToID(std::less<>(), STLAllocator<std::pair<const LabeledString, int32_t>>(kMemPermanent))
{
}

void MessageHandler::NumberMessages(const MessageIdentifierList& identifiers)
{
  // Byte-wise name order; the first definition of a name is the one kept.
  std::map<LabeledString, const MessageIdentifier*, std::less<>> sorted;
  for (const MessageIdentifier* identifier : identifiers)
  {
    if (!IsNumbered(*identifier))
      continue;
    // emplace leaves the map as it is when the name exists, so the stored pointer remains the
    // first definition. A conflict is only logged; numbering goes on.
    auto inserted = sorted.emplace(LabeledString(identifier->messageName), identifier);
    if (inserted.second)
      continue;
    const MessageIdentifier& first = *inserted.first->second;
    const LabeledString conflict = LabeledString("There are conflicting definitions of the message: ") +
                                   identifier->messageName +
                                   ". The parameter of one message has to be the same across all definitions of that message.";
    if (first.parameterKind != identifier->parameterKind)
      LogMessageString(conflict, 0, kIdentifierReportFile, 55, kLogModeError);
    if (!SameTypeName(first.parameterTypeName, identifier->parameterTypeName))
      LogMessageString(conflict, 0, kIdentifierReportFile, 63, kLogModeError);
    if (first.options != identifier->options)
      LogMessageString(LabeledString("There are conflicting options of the message: ") + identifier->messageName, 0,
                       kIdentifierReportFile, 70, kLogModeError);
  }

  m_Messages.clear();
  m_NameToID.clear();
  int32_t nextID = 0;
  // The map iterates in name order, so ids follow the names and not the list: "OnB" listed before
  // "OnA" still gives OnA 0 and OnB 1. Each id is also the index in m_Messages, which the lookups
  // by id rely on.
  for (const auto& entry : sorted)
  {
    MessageIdentifier copy = *entry.second;
    copy.messageID = nextID;
    m_Messages.push_back(copy);
    m_NameToID.emplace(entry.first, nextID);
    ++nextID;
  }
  m_MessageCount = static_cast<uint32_t>(m_Messages.size());

  // Walks the whole list again because the map kept one definition per name; duplicates receive
  // the same id here.
  for (MessageIdentifier* identifier : identifiers)
  {
    if (!IsNumbered(*identifier))
      continue;
    identifier->messageID = MessageNameToID(identifier->messageName);
  }
}

void MessageHandler::Initialize(MessageRegistrationTable& table)
{
  // Inheritance: every concrete class gets an entry, nearer bases merge first.
  dynamic_array<int32_t> concrete(kMemDefaultTemp);
  CollectDerivedClassIds(Object::kClassID, concrete, true);
  if (!concrete.empty())
    table.GrowTo(static_cast<size_t>(concrete.back()) + 1);
  for (size_t c = 0; c < table.size(); ++c)
  {
    // Class ids may have gaps; an entry without a registered class has no bases to follow.
    if (FindClassInfo(static_cast<int32_t>(c)) == nullptr)
      continue;
    // Walks the full chain, so the result is the same whether or not a base's own entry was
    // already completed. The walk ends at id 0 without merging that entry.
    for (int32_t b = GetSuperClassId(static_cast<int32_t>(c)); b != 0; b = GetSuperClassId(b))
    {
      if (static_cast<size_t>(b) < table.size())
        table[c].InheritFrom(table[b]);
    }
  }

  m_Forwarders.clear();
  for (size_t c = 0; c < table.size(); ++c)
    m_Forwarders.push_back(table[c]);
  m_ClassCount = static_cast<uint32_t>(m_Forwarders.size());
  m_Matrix.Resize(0);
  m_Matrix.Resize(static_cast<size_t>(m_ClassCount) * m_MessageCount, false);

  for (uint32_t m = 0; m < m_MessageCount; ++m)
  {
    const MessageIdentifier& message = m_Messages[m];
    for (uint32_t c = 0; c < m_ClassCount; ++c)
    {
      const MessageForwarder& entry = m_Forwarders[c];
      bool reacts = false;
      if (entry.GetHandler(static_cast<int32_t>(m)) != nullptr)
      {
        const int32_t kind = entry.GetParameterKind(static_cast<int32_t>(m));
        reacts = true;
        // HandleMessage compares no kinds, so the cleared bit is what keeps mismatched data from
        // the handler, which itself stays in m_Forwarders.
        if (kind != 0 && kind != message.parameterKind)
        {
          char text[320];
          std::snprintf(text, sizeof(text),
                        "The message: %s in the class with classID: %d uses a parameter type that is different from "
                        "the message's parameter type: %d != %d.",
                        message.messageName, static_cast<int32_t>(c), kind, message.parameterKind);
          LogMessage(text, 0, kHandlerReportFile, 153, kLogModeError);
          reacts = false;
        }
      }
      else if (entry.catchAll != nullptr && message.HasOption(kMessageSendToScripts))
        reacts = true;
      // One run of class bits per message: with 100 classes, class 4 and message 2 use bit 204.
      // HasMessageCallback and SetMessageEnabled compute the same index.
      m_Matrix.Set(static_cast<size_t>(c) + static_cast<size_t>(m) * m_ClassCount, reacts);
    }
  }
  // m_Forwarders holds copies, so the table can go. Another Initialize would see only what was
  // registered since.
  table.clear();
}

bool MessageHandler::CanHandleMessage(Object* receiver, int32_t classID, int32_t messageID) const
{
  // The unsigned casts send negative ids past the limit too: -1 becomes 4294967295.
  if (static_cast<uint32_t>(classID) >= m_ClassCount || static_cast<uint32_t>(messageID) >= m_MessageCount)
    return false;
  const MessageForwarder& entry = m_Forwarders[classID];
  if (entry.GetHandler(messageID) != nullptr)
    return true;
  // The matrix bit speaks for the whole class, whereas canHandle can answer for this one receiver.
  // The matrix is not consulted here, so SetMessageEnabled does not change the answer.
  if (entry.catchAll != nullptr && entry.canHandle != nullptr && m_Messages[messageID].HasOption(kMessageSendToScripts))
  {
    MessageData none;
    return entry.canHandle(receiver, messageID, none);
  }
  return false;
}

const char* MessageHandler::GetMessageName(int32_t messageID) const
{
  return static_cast<uint32_t>(messageID) < m_MessageCount ? m_Messages[messageID].messageName : "";
}

int32_t MessageHandler::GetMessageParameterKind(int32_t messageID) const
{
  return static_cast<uint32_t>(messageID) < m_MessageCount ? m_Messages[messageID].parameterKind : 0;
}

MessageIdentifier MessageHandler::GetMessageIdentifier(int32_t messageID) const
{
  if (static_cast<uint32_t>(messageID) < m_MessageCount)
    return m_Messages[messageID];
  return MessageIdentifier(MessageIdentifier::kUnfiled, "");
}

int32_t MessageHandler::MessageNameToID(const char* name) const
{
  if (name == nullptr)
    return -1;
  // std::less<> is transparent, so find accepts the char pointer as it is.
  NameMap::const_iterator it = m_NameToID.find(name);
  return it != m_NameToID.end() ? it->second : -1;
}

MessageHandler& GetMessageHandler()
{
  // Lives until the process ends: messages may be sent during shut-down.
  static MessageHandler* handler = BRIMO_NEW(MessageHandler, kMemPermanent)();
  return *handler;
}

// --- Registration -----------------------------------------------------------------

int32_t HighestComponentClassId()
{
  static int32_t highest = -1;
  if (highest < 0)
  {
    dynamic_array<int32_t> ids(kMemDefaultTemp);
    CollectDerivedClassIds(kComponentClassID, ids, false);
    // Relies on the collected ids being in ascending order, as Initialize does with its own list.
    highest = ids.empty() ? kComponentClassID : ids.back();
  }
  return highest;
}

void RegisterMessageHandler(int32_t classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                            int32_t parameterKind)
{
  // The minimum size covers all component classes at once: with a highest id of 200 the table gets
  // 201 entries at the first registration.
  RegistrationTable().Register(classID, message.messageID, handler, parameterKind,
                               static_cast<size_t>(HighestComponentClassId()) + 1);
}

void RegisterAllMessagesHandler(int32_t classID, MessageHandlerFunction catchAll, CanHandleMessageFunction canHandle)
{
  RegistrationTable().RegisterAll(classID, catchAll, canHandle, static_cast<size_t>(HighestComponentClassId()) + 1);
}

void SetupMessageHandler()
{
  GetMessageHandler().Initialize(RegistrationTable());
}

void SetPostNotificationFunction(PostNotificationFunction function)
{
  // Replaces any earlier function; passing null turns posting off again.
  gPostNotification = function;
}

void PostNotification(const MessageIdentifier& message, Object* target)
{
  if (gPostNotification != nullptr)
    gPostNotification(message, target);
}
