/*
 * Implements serialization for PreloadData, whose asset list follows the base class's data.
 */
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PreloadData)
