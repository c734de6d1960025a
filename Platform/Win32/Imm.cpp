/*
 * Keeps an input context per window and turns the backend's text-composition events into WM_IME
 * messages posted to that window. The notify functions store the text in the context before
 * posting the message that announces it, and the window's handler reads it back with
 * ImmGetCompositionStringW. Events count only while the context is associated, and a change of
 * association also updates the backend's text input. The context map has no lock, so calls must
 * not overlap across threads.
 */
#include "Platform/Win32/Imm.h"
#include "Platform/Win32/Win32Backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

struct HIMC__
{
  HWND window = nullptr;
  // Clearing this hides the context from ImmGetContext but does not destroy it, so a handle kept
  // by the caller can be associated again.
  bool associated = false;
  bool composing = false;
  DWORD conversion = IME_CMODE_NATIVE;
  std::u16string composition;
  // The last committed text. It is kept apart from the composition so that it can still be read
  // after the composition has been cleared.
  std::u16string result;
};

namespace
{
// One default context per window that ever asked; kept while the window lives.
// Built on first use, so nothing runs before entry.
std::map<HWND, std::unique_ptr<HIMC__>>& Contexts()
{
  static std::map<HWND, std::unique_ptr<HIMC__>> contexts;
  return contexts;
}

bool AnyAssociated()
{
  // A destroyed window's context no longer counts.
  for (const auto& entry : Contexts())
    if (entry.second->associated && IsWindow(entry.first))
      return true;
  return false;
}

HIMC__* ContextOf(HWND window)
{
  auto found = Contexts().find(window);
  if (found == Contexts().end())
    return nullptr;
  if (!IsWindow(window))
  {
    // Erasing the entry destroys the context, so pointers to it must not be read afterwards.
    Contexts().erase(found);
    return nullptr;
  }
  return found->second.get();
}

HIMC__* DefaultContext(HWND window)
{
  if (HIMC__* context = ContextOf(window))
    return context;
  // A new context starts unassociated; the caller has to associate it.
  auto made = std::make_unique<HIMC__>();
  made->window = window;
  return Contexts().emplace(window, std::move(made)).first->second.get();
}

void SetAssociated(HIMC__* context, bool associated)
{
  // Returning early on an unchanged state keeps a running composition and spares the backend a
  // repeated call.
  if (context->associated == associated)
    return;
  context->associated = associated;
  if (!associated)
  {
    context->composing = false;
    context->composition.clear();
  }
  // The flag must be written before AnyAssociated runs, because the result covers all live
  // windows. With two windows associated, dissociating one still passes true; dissociating the
  // second passes false.
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->SetTextInput(GetNativeWindow(context->window), AnyAssociated());
}

bool IsKnown(HIMC context)
{
  // Compares addresses without reading through the handle, so a stale pointer can be tested here
  // before use.
  for (const auto& entry : Contexts())
    if (entry.second.get() == context)
      return true;
  return false;
}
}

HIMC ImmGetContext(HWND window)
{
  HIMC__* context = ContextOf(window);
  return context != nullptr && context->associated ? context : nullptr;
}

BOOL ImmReleaseContext(HWND, HIMC context)
{
  return context != nullptr ? TRUE : FALSE;
}

HIMC ImmAssociateContext(HWND window, HIMC context)
{
  if (!IsWindow(window))
    return nullptr;
  HIMC__* current = ContextOf(window);
  // Taken before the change below, as the caller gets the context that was associated until now,
  // or null.
  HIMC previous = current != nullptr && current->associated ? current : nullptr;
  if (context == nullptr)
  {
    if (current != nullptr)
      SetAssociated(current, false);
  }
  else if (IsKnown(context) && context->window == window)
  {
    SetAssociated(context, true);
  }
  return previous;
}

BOOL ImmAssociateContextEx(HWND window, HIMC context, DWORD flags)
{
  if (!IsWindow(window))
    return FALSE;
  if (flags & IACE_DEFAULT)
  {
    // The only place that makes a context. Until a window has come through here, ImmGetContext
    // returns null for it.
    SetAssociated(DefaultContext(window), true);
    return TRUE;
  }
  ImmAssociateContext(window, context);
  return TRUE;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD bufferBytes)
{
  if (context == nullptr || !IsKnown(context))
    return -1;
  const std::u16string* text = index == GCS_COMPSTR ? &context->composition : index == GCS_RESULTSTR ? &context->result : nullptr;
  if (text == nullptr)
    return -1;
  DWORD bytes = static_cast<DWORD>(text->size() * sizeof(char16_t));
  // With no buffer this is a size query. The size is in bytes and counts no terminator, so three
  // units answer 6.
  if (buffer == nullptr || bufferBytes == 0)
    return static_cast<LONG>(bytes);
  // The buffer size is rounded down to whole units so that no half unit is copied: for 6 bytes of
  // text and a buffer of 5, 4 bytes are copied.
  DWORD copied = std::min<DWORD>(bytes, bufferBytes - bufferBytes % static_cast<DWORD>(sizeof(char16_t)));
  std::memcpy(buffer, text->data(), copied);
  return static_cast<LONG>(copied);
}

BOOL ImmSetCompositionStringW(HIMC context, DWORD index, const void* composition, DWORD compositionBytes, const void*, DWORD)
{
  if (context == nullptr || !IsKnown(context) || index != SCS_SETSTR)
    return FALSE;
  bool wasComposing = context->composing;
  context->composition.assign(static_cast<const char16_t*>(composition), composition != nullptr ? compositionBytes / sizeof(char16_t) : 0);
  context->composing = !context->composition.empty();
  // Only clearing a running composition is announced. The flag is already false when the backend
  // is told to cancel, so an empty event caused by the cancel makes NotifyImeComposition return
  // without posting a second end message.
  if (!context->composing && wasComposing)
  {
    if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
      backend->CancelTextComposition(GetNativeWindow(context->window));
    PostMessageW(context->window, WM_IME_ENDCOMPOSITION, 0, 0);
  }
  return TRUE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open)
{
  if (context == nullptr || !IsKnown(context))
    return FALSE;
  // Closing only asks the backend to cancel. The context's own composing state is left as it is,
  // and opening does nothing.
  if (!open)
    if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
      backend->CancelTextComposition(GetNativeWindow(context->window));
  return TRUE;
}

BOOL ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence)
{
  if (context == nullptr || !IsKnown(context))
    return FALSE;
  if (conversion != nullptr)
    *conversion = context->conversion;
  if (sentence != nullptr)
    *sentence = 0;
  return TRUE;
}

BOOL ImmSetCandidateWindow(HIMC context, const CANDIDATEFORM* form)
{
  if (context == nullptr || !IsKnown(context) || form == nullptr)
    return FALSE;
  POINT point = form->ptCurrentPos;
  if (!ScreenToClient(context->window, &point))
    return FALSE;
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->SetTextInputPoint(GetNativeWindow(context->window), point.x, point.y);
  return TRUE;
}

void NotifyImeComposition(HWND window, const std::u16string& text)
{
  HIMC__* context = ContextOf(window);
  if (context == nullptr || !context->associated)
    return;
  if (text.empty())
  {
    // An end message is posted only for a composition that was started, so repeated empty events
    // post nothing.
    if (!context->composing)
      return;
    context->composing = false;
    context->composition.clear();
    PostMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0);
    return;
  }
  // The start message goes out once per composition. Two texts followed by an empty one post
  // start, composition, composition and end.
  if (!context->composing)
    PostMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
  context->composing = true;
  context->composition = text;
  PostMessageW(window, WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS));
}

void NotifyImeResult(HWND window, const std::u16string& text)
{
  HIMC__* context = ContextOf(window);
  if (context == nullptr || !context->associated)
    return;
  // Cleared before posting, so a handler that asks IsImeComposing about these messages is not told
  // that this composition still runs, and an empty event that follows posts no further end
  // message.
  context->composing = false;
  context->composition.clear();
  context->result = text;
  PostMessageW(window, WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_RESULTSTR));
  PostMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0);
}

bool IsImeComposing(HWND window)
{
  HIMC__* context = ContextOf(window);
  return context != nullptr && context->associated && context->composing;
}
