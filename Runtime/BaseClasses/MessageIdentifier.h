#pragma once
// MessageIdentifier: one named message that engine code sends to the
// components of a game object ("OnTransformChanged", "OnCollisionEnter" ...).
// Every message is a static object built before the program's entry; the
// constructor files it in the global identifier list, and at start-up
// NumberMessageIdentifiers gives every distinct name an id, in name order, so
// that the message handler can keep one bit per (class, message).
//
// Options say who else hears a message: script behaviours (through their
// class's catch-all handler) and the notification manager, whose messages stay
// out of the numbering and the matrix.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/Utilities/STLAllocator.h"

enum MessageOptions : int32_t
{
  kMessageSendToScripts = 1,          // script behaviours receive it too
  kMessageUseNotificationManager = 2, // a notification: not numbered, not in the matrix
  kMessageDontSendToDisabled = 4      // a disabled script behaviour does not receive it
};

// What a message carries. Any other positive value is an engine class id:
// the message carries an object of that class.
enum MessageParameterKind : int32_t
{
  kMessageNoParameter = 0,
  kMessageParameterInt = 100000,
  kMessageParameterBool = 100001,
  kMessageParameterFloat = 100002,
  kMessageParameterManagedObject = 100003,
  kMessageParameterCollision = 100004
};

class MessageIdentifier
{
public:
  // Files the identifier in the global list. Copies are not filed.
  MessageIdentifier(const char* name, int32_t options = 0, int32_t parameterKind = kMessageNoParameter,
                    const char* parameterTypeName = nullptr);
  // An identifier kept out of the global list: scratch lists, answers for
  // unknown ids.
  enum UnfiledTag { kUnfiled };
  constexpr MessageIdentifier(UnfiledTag, const char* name, int32_t options = 0,
                              int32_t parameterKind = kMessageNoParameter, const char* parameterTypeName = nullptr)
    : messageName(name), parameterTypeName(parameterTypeName), messageID(-1), parameterKind(parameterKind), options(options)
  {
  }
  // One of the engine's own messages: a constant, filed by the list itself
  // when the list is made, so no file's static construction order matters.
  enum EngineTag { kEngine };
  constexpr MessageIdentifier(EngineTag, const char* name, int32_t options = 0,
                              int32_t parameterKind = kMessageNoParameter, const char* parameterTypeName = nullptr)
    : MessageIdentifier(kUnfiled, name, options, parameterKind, parameterTypeName)
  {
  }
  MessageIdentifier(const MessageIdentifier&) = default;
  MessageIdentifier& operator=(const MessageIdentifier&) = default;

  bool HasOption(int32_t option) const { return (options & option) != 0; }

  const char* messageName;
  // Managed type a script method's parameter must have; null when any.
  const char* parameterTypeName;
  int32_t messageID;        // -1 until numbered
  int32_t parameterKind;    // MessageParameterKind or a class id
  int32_t options;          // MessageOptions bits
};

typedef std::vector<MessageIdentifier*, STLAllocator<MessageIdentifier*>> MessageIdentifierList;

// The engine's messages in their table order, then every other identifier
// constructed so far, in construction order. The notification manager walks
// it to find the notifications.
MessageIdentifierList& GetMessageIdentifierList();
// Frees the list at shut-down; a later construction makes a new one.
void CleanupMessageIdentifierList();

// Files the engine's own messages into a new list (MessageIdentifiers.cpp).
void FileEngineMessageIdentifiers(MessageIdentifierList& list);

// Numbers the engine's messages into the global message handler and writes
// the ids into every identifier of the global list (MessageIdentifiers.cpp).
void NumberMessageIdentifiers();
