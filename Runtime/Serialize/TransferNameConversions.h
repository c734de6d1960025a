#pragma once
// Old names of serialized fields. A class whose field was renamed registers
// the old name in its init function, so data stored under the old name is
// still found by the safe read, e.g.
//   RegisterOldFieldName ("Camera", "is ortho graphic", "orthographic");
// Filled at start-up, read-only afterwards.

#include <string_view>

void RegisterOldFieldName(const char* typeName, const char* oldName, const char* newName);
// Whether candidate is a registered old name of field newName in typeName.
bool IsOldFieldName(std::string_view typeName, std::string_view newName, std::string_view candidate);
// Forgets every registered name (for tests that register their own).
void ClearOldFieldNames();
