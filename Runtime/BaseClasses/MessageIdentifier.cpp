#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
MessageIdentifierList* gIdentifierList = nullptr;
}

MessageIdentifierList& GetMessageIdentifierList()
{
  // Made on first use: other identifiers are static objects of many files,
  // built in an order nothing controls.
  if (gIdentifierList == nullptr)
  {
    gIdentifierList = BRIMO_NEW(MessageIdentifierList, kMemPermanent)(STLAllocator<MessageIdentifier*>(kMemPermanent));
    FileEngineMessageIdentifiers(*gIdentifierList);
  }
  return *gIdentifierList;
}

void CleanupMessageIdentifierList()
{
  BRIMO_DELETE(gIdentifierList, kMemPermanent);
  gIdentifierList = nullptr;
}

MessageIdentifier::MessageIdentifier(const char* name, int32_t options_, int32_t parameterKind_, const char* parameterTypeName_)
  : messageName(name), parameterTypeName(parameterTypeName_), messageID(-1), parameterKind(parameterKind_), options(options_)
{
  GetMessageIdentifierList().push_back(this);
}
