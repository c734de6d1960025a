#pragma once
// The clipboard and the movable global memory that carries its data. Text is
// exchanged as UTF-16 (CF_UNICODETEXT) with the display backend's clipboard;
// without a display there is no clipboard to place text on, and the calls
// that need one fail.
//
// As on Windows: a thread opens the clipboard, empties it before placing data,
// and closes it. Data placed with SetClipboardData belongs to the clipboard
// from then on; a handle from GetClipboardData is valid until the clipboard
// is emptied or closed.

#include <cstddef>
#include "Platform/Win32/WinTypes.h"

typedef void* HANDLE;
typedef HANDLE HGLOBAL;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;

inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// Every block is movable memory: reach its bytes through GlobalLock.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
// Null on success, else the handle.
HGLOBAL GlobalFree(HGLOBAL memory);
size_t GlobalSize(HGLOBAL memory);

// False when another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// CF_UNICODETEXT only: a NUL-terminated UTF-16 text in global memory. Null
// when the clipboard is not open, for other formats, or when the system
// clipboard refused the text (the caller then keeps the memory).
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
