#pragma once
// The message handler: which engine class reacts to which message, and how.
//
// Class init functions register one handler function per (class, message),
// and a class may register one catch-all function (the script behaviour does,
// to reach the script's own methods). SetupMessageHandler then lets every
// class inherit its bases' handlers and builds a bit matrix of class count x
// message count, so that a send tests one bit per component and calls only
// the components that can react. After start-up only SetMessageEnabled
// changes it.
//
// Sending is main-thread only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/BitSet.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"

class Object;

// The argument of every send: the parameter kind and a pointer-sized value
// (an int, a bool, a float's bits or an object pointer). Sends without a
// parameter pass {0, 0}.
struct MessageData
{
  int32_t type;
  uintptr_t data;

  MessageData() : type(kMessageNoParameter), data(0) {}

  static MessageData FromInt(int32_t value)
  {
    return MessageData(kMessageParameterInt, static_cast<uintptr_t>(static_cast<intptr_t>(value)));
  }
  static MessageData FromBool(bool value) { return MessageData(kMessageParameterBool, value ? 1u : 0u); }
  static MessageData FromFloat(float value)
  {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return MessageData(kMessageParameterFloat, bits);
  }
  // kind is the class id of the object, or 100003/100004 for the managed and
  // collision kinds.
  static MessageData FromPointer(const void* pointer, int32_t kind)
  {
    return MessageData(kind, reinterpret_cast<uintptr_t>(pointer));
  }

  int32_t GetInt() const { return static_cast<int32_t>(static_cast<intptr_t>(data)); }
  bool GetBool() const { return data != 0; }
  float GetFloat() const
  {
    const uint32_t bits = static_cast<uint32_t>(data);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  template<class T>
  T* GetPointer() const { return reinterpret_cast<T*>(data); }

private:
  MessageData(int32_t type_, uintptr_t data_) : type(type_), data(data_) {}
};
static_assert(sizeof(MessageData::data) == sizeof(void*), "a message may carry a pointer");

typedef void (*MessageHandlerFunction)(Object* receiver, int32_t messageID, MessageData& data);
typedef bool (*CanHandleMessageFunction)(Object* receiver, int32_t messageID, MessageData& data);

// One class's handlers, indexed by message id.
struct MessageForwarder
{
  std::vector<MessageHandlerFunction, STLAllocator<MessageHandlerFunction>> handlers;
  // The parameter kind each handler expects; 0 accepts any.
  std::vector<int32_t, STLAllocator<int32_t>> parameterKinds;
  MessageHandlerFunction catchAll = nullptr;
  CanHandleMessageFunction canHandle = nullptr;

  explicit MessageForwarder(MemLabelId label = kMemPermanent)
    : handlers(STLAllocator<MessageHandlerFunction>(label)), parameterKinds(STLAllocator<int32_t>(label))
  {
  }
  MessageHandlerFunction GetHandler(int32_t messageID) const
  {
    return static_cast<size_t>(messageID) < handlers.size() ? handlers[messageID] : nullptr;
  }
  int32_t GetParameterKind(int32_t messageID) const
  {
    return static_cast<size_t>(messageID) < parameterKinds.size() ? parameterKinds[messageID] : 0;
  }
  void GrowTo(size_t messageCount);
  // Takes what this class lacks from a base: handlers where it has none, and
  // the catch-all pair when it has none.
  void InheritFrom(const MessageForwarder& base);
};

// Per-class entries indexed by class id, filled by the classes' init functions.
class MessageRegistrationTable
{
public:
  MessageRegistrationTable() : m_Entries(STLAllocator<MessageForwarder>(kMemPermanent)) {}

  // Registers a handler; minimumClassCount is the size the table grows to.
  void Register(int32_t classID, int32_t messageID, MessageHandlerFunction handler, int32_t parameterKind,
                size_t minimumClassCount);
  void RegisterAll(int32_t classID, MessageHandlerFunction catchAll, CanHandleMessageFunction canHandle,
                   size_t minimumClassCount);

  void GrowTo(size_t classCount);
  size_t size() const { return m_Entries.size(); }
  MessageForwarder& operator[](size_t classID) { return m_Entries[classID]; }
  const MessageForwarder& operator[](size_t classID) const { return m_Entries[classID]; }
  void clear() { m_Entries.clear(); }

private:
  std::vector<MessageForwarder, STLAllocator<MessageForwarder>> m_Entries;
};

class MessageHandler
{
public:
  MessageHandler();

  // Numbering: every identifier of the list without the notification option,
  // one id per distinct name in byte-wise name order. Conflicting definitions
  // of a name are logged; the first stays. The ids are written back into the
  // identifiers of the list.
  void NumberMessages(const MessageIdentifierList& identifiers);

  // Inheritance through the class registry's bases, then the matrix. The
  // table is emptied. Needs the messages numbered and the class system
  // started.
  void Initialize(MessageRegistrationTable& table);

  // Whether class reacts to message: one bit test. Ids outside the matrix
  // (a class id read from a file, an unnumbered message) react to nothing.
  bool HasMessageCallback(int32_t classID, int32_t messageID) const
  {
    const uint32_t c = static_cast<uint32_t>(classID);
    const uint32_t m = static_cast<uint32_t>(messageID);
    if (c >= m_ClassCount || m >= m_MessageCount)
      return false;
    return m_Matrix.Test(static_cast<size_t>(c) + static_cast<size_t>(m) * m_ClassCount);
  }

  // Switches one class's bit for one message: while off, sends skip the
  // class. A component mutes the message this way around changes it makes
  // itself (the navigation agent's own transform writes). Ids outside the
  // matrix are ignored.
  void SetMessageEnabled(int32_t classID, int32_t messageID, bool enabled)
  {
    const uint32_t c = static_cast<uint32_t>(classID);
    const uint32_t m = static_cast<uint32_t>(messageID);
    if (c < m_ClassCount && m < m_MessageCount)
      m_Matrix.Set(static_cast<size_t>(c) + static_cast<size_t>(m) * m_ClassCount, enabled);
  }

  // The class's handler for the message, else its catch-all.
  void HandleMessage(Object* receiver, int32_t classID, int32_t messageID, MessageData& data) const
  {
    if (static_cast<uint32_t>(classID) >= m_ClassCount)
      return;
    const MessageForwarder& entry = m_Forwarders[classID];
    if (MessageHandlerFunction handler = entry.GetHandler(messageID))
      handler(receiver, messageID, data);
    else if (entry.catchAll != nullptr)
      entry.catchAll(receiver, messageID, data);
  }
  // True for a handler; else, for a catch-all and a script message, the
  // class's can-handle answer; else false.
  bool CanHandleMessage(Object* receiver, int32_t classID, int32_t messageID) const;

  const char* GetMessageName(int32_t messageID) const;
  int32_t GetMessageParameterKind(int32_t messageID) const;
  MessageIdentifier GetMessageIdentifier(int32_t messageID) const;
  // -1 for a name that was not numbered.
  int32_t MessageNameToID(const char* name) const;

  size_t GetClassCount() const { return m_ClassCount; }
  size_t GetMessageCount() const { return m_MessageCount; }

private:
  typedef std::map<LabeledString, int32_t, std::less<>, STLAllocator<std::pair<const LabeledString, int32_t>>> NameMap;

  BitSet m_Matrix;
  std::vector<MessageForwarder, STLAllocator<MessageForwarder>> m_Forwarders;
  uint32_t m_ClassCount;
  uint32_t m_MessageCount;
  std::vector<MessageIdentifier, STLAllocator<MessageIdentifier>> m_Messages;
  NameMap m_NameToID;
};

MessageHandler& GetMessageHandler();

// --- Registration by the classes' init functions ----------------------------

// The highest id among Component and its registered subclasses; computed on
// the first call (the class system must have started) and kept.
int32_t HighestComponentClassId();
void RegisterMessageHandler(int32_t classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                            int32_t parameterKind);
void RegisterAllMessagesHandler(int32_t classID, MessageHandlerFunction catchAll, CanHandleMessageFunction canHandle);
// Start-up, after InitializeAllClasses: builds the global handler from what
// the classes registered.
void SetupMessageHandler();

// Adapter: lets a class register a member function as a handler,
// RegisterMessageHandler(id, msg, &MessageHandlerForMember<MyClass, &MyClass::OnX>, kind).
template<class T, void (T::*Method)(int32_t messageID, MessageData& data)>
void MessageHandlerForMember(Object* receiver, int32_t messageID, MessageData& data)
{
  (static_cast<T*>(receiver)->*Method)(messageID, data);
}

// --- Notifications --------------------------------------------------------------

// The notification manager sits in a library above this one; it installs its
// poster here when it starts. Until then a post does nothing.
typedef void (*PostNotificationFunction)(const MessageIdentifier& message, Object* target);
void SetPostNotificationFunction(PostNotificationFunction function);
void PostNotification(const MessageIdentifier& message, Object* target);
