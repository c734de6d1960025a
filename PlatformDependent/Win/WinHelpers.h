#pragma once
// The clipboard as UTF-8 text and centring a window: small window services
// that dialogs and the scripts' clipboard property share.

#include "Platform/Win32/WinTypes.h"
#include "Runtime/Utilities/LabeledString.h"

// Places the text as Unicode text after emptying the clipboard; text that is
// no UTF-8 places an empty text. False when the clipboard cannot be reached.
bool SetClipboardTextUTF8(const char* text);
// The clipboard's Unicode text as UTF-8; empty when it holds none.
LabeledString GetClipboardTextUTF8();

// Centres the window on its parent, or on the screen when it has none.
// False when either rectangle is unknown or the window cannot be moved.
bool CenterWindowOnParent(HWND window);
