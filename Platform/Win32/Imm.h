#pragma once
// The input method manager over the display's text input: a window holds an
// input context only while it is associated with one, and the display's text
// input is on exactly while some window holds one. What the input method is
// composing and the text it commits are kept in the window's context and
// announced with the IME messages (start, composition with GCS_COMPSTR or
// GCS_RESULTSTR, end), read back with ImmGetCompositionStringW as on Windows.
// Strings are UTF-16; lengths are in bytes.

#include "Platform/Win32/WinUser.h"

#include <string>

typedef struct HIMC__* HIMC;

inline constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr UINT WM_IME_COMPOSITION = 0x010F;
inline constexpr UINT WM_IME_NOTIFY = 0x0282;
inline constexpr UINT WM_IME_REQUEST = 0x0288;

inline constexpr DWORD GCS_COMPREADSTR = 0x0001;
inline constexpr DWORD GCS_COMPSTR = 0x0008;
inline constexpr DWORD GCS_CURSORPOS = 0x0080;
inline constexpr DWORD GCS_RESULTSTR = 0x0800;
inline constexpr DWORD SCS_SETSTR = GCS_COMPREADSTR | GCS_COMPSTR;
inline constexpr DWORD IACE_DEFAULT = 0x0010;

inline constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
inline constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
inline constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
inline constexpr WPARAM IMN_SETCONVERSIONMODE = 0x0006;
inline constexpr WPARAM IMR_QUERYCHARPOSITION = 0x0006;
inline constexpr DWORD IME_CMODE_NATIVE = 0x0001;
inline constexpr DWORD CFS_CANDIDATEPOS = 0x0040;

struct IMECHARPOSITION
{
  DWORD dwSize;
  DWORD dwCharPos;
  POINT pt;
  UINT cLineHeight;
  RECT rcDocument;
};

struct CANDIDATEFORM
{
  DWORD dwIndex;
  DWORD dwStyle;
  POINT ptCurrentPos;  // screen coordinates here
  RECT rcArea;
};

// Null when the window holds no context.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// With null the window gives up its context (the previous one is answered);
// with a context the window takes it.
HIMC ImmAssociateContext(HWND window, HIMC context);
// IACE_DEFAULT: the window takes its default context.
BOOL ImmAssociateContextEx(HWND window, HIMC context, DWORD flags);
// GCS_COMPSTR or GCS_RESULTSTR: the string's size in bytes; with a buffer
// the string is copied (cut to the buffer). Negative for other indices.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD bufferBytes);
// SCS_SETSTR: replaces what is being composed (an empty string ends it).
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, const void* composition, DWORD compositionBytes,
                              const void* reading, DWORD readingBytes);
// Closing drops the composition in the display's input method (which stays
// ready for the next one).
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence);
// Places the input method's candidate list at a screen point.
BOOL ImmSetCandidateWindow(HIMC context, const CANDIDATEFORM* form);

// Used by event sources. Composition text: the first non-empty one posts
// WM_IME_STARTCOMPOSITION, each posts WM_IME_COMPOSITION with GCS_COMPSTR,
// an empty one ends the composition (WM_IME_ENDCOMPOSITION). Nothing happens
// for a window without a context.
void NotifyImeComposition(HWND window, const std::u16string& text);
// Committed text: WM_IME_COMPOSITION with GCS_RESULTSTR, then the end.
void NotifyImeResult(HWND window, const std::u16string& text);
// Whether the window's context is composing (committed text then belongs to it).
bool IsImeComposing(HWND window);
