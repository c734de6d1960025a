#pragma once
// Shader property names the GUI sets, interned at start-up.

#include "External/glazekit/Library/FastPropertyName.h"

namespace GUIPropertyNames
{
extern FastPropertyName mainTex;
}

void InitGUIPropertyNames();
