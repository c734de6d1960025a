/*
 * Expands the label list twice, plain and with "Temp" appended, so table positions follow the ids:
 * 0 gives "Default", 74 gives "DefaultTemp".
 */
#include "Runtime/Allocator/MemoryLabels.h"

namespace
{
const char* const kLabelNames[kMemLabelTableSize] = {
#define BRIMO_LABEL_NAME(name) #name,
  BRIMO_MEMORY_LABELS(BRIMO_LABEL_NAME)
#undef BRIMO_LABEL_NAME
  "MemLabelSeperator",
#define BRIMO_TEMP_LABEL_NAME(name) #name "Temp",
  BRIMO_MEMORY_LABELS(BRIMO_TEMP_LABEL_NAME)
#undef BRIMO_TEMP_LABEL_NAME
};
}

const char* GetMemoryLabelName(MemLabelId label)
{
  if (label < 0 || label >= kMemLabelTableSize)
    return "Custom";
  return kLabelNames[label];
}
