/*
 * Ties each GUI property-name global to its shader string through one table.
 */
#include "Runtime/GUI/GUIPropertyNames.h"

namespace GUIPropertyNames
{
FastPropertyName mainTex;
}

void InitGUIPropertyNames()
{
  static const FastPropertyNameGlobal kNames[] = {{&GUIPropertyNames::mainTex, "_MainTex"}};
  InitFastPropertyNameGlobals(kNames);
}
