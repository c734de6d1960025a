#include "Runtime/GUI/GUIState.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"

namespace
{
  // Built on first use: the id list's array is not constant-initialised.
  GUIGlobalState& GlobalState()
  {
    static GUIGlobalState state;
    return state;
  }

  GUIDrawingState& DrawingState()
  {
    static GUIDrawingState state;
    return state;
  }

  int32_t Hint(const ScriptIDListRecord& list, int32_t pair) { return list.ids[static_cast<size_t>(pair) * 2]; }
  int32_t ID(const ScriptIDListRecord& list, int32_t pair) { return list.ids[static_cast<size_t>(pair) * 2 + 1]; }

  // A cursor a script moved below 0 searches from the start.
  int32_t SearchStart(const ScriptIDListRecord& list) { return list.value > 0 ? list.value : 0; }
}

GUIGlobalState& GetGUIGlobalState()
{
  return GlobalState();
}

MonoObject* GetInGameWindowsScriptIDList()
{
  ScriptIDListRecord& list = GlobalState().inGameWindowsIDList;
  // A wrapper lost with an unloaded domain is replaced; the list is kept.
  if (list.handle != 0)
  {
    MonoObject* wrapper = mono_gchandle_get_target(list.handle);
    if (wrapper == nullptr || GetWrapperNativePtr(wrapper) == nullptr)
      FreeScriptWrapperHandle(&list);
  }
  if (list.handle == 0)
  {
    MonoManager* manager = GetMonoManager();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClasses().idList : nullptr;
    if (klass == nullptr)
      return nullptr;
    list.handle = CreatePinnedScriptWrapper(&list, klass);
  }
  return list.handle != 0 ? mono_gchandle_get_target(list.handle) : nullptr;
}

void ReleaseInGameWindowsIDList()
{
  ScriptIDListRecord& list = GlobalState().inGameWindowsIDList;
  // The runtime is not asked at shut-down (the thread may have left it): the
  // handle goes with the domain, and the static list it names outlives it.
  list.handle = 0;
  list.ids.clear();
  list.ids.shrink_to_fit();
  list.value = 0;
}

int32_t IDListPairCount(const ScriptIDListRecord& list)
{
  return static_cast<int32_t>(list.ids.size() / 2);
}

int32_t IDListSkipToControlID(ScriptIDListRecord& list, int32_t id)
{
  const int32_t count = IDListPairCount(list);
  int32_t pair = SearchStart(list);
  while (pair < count && ID(list, pair) != id)
    ++pair;
  if (pair < count)
    list.value = pair;
  return pair;
}

int32_t IDListCalculateNextFromHintList(ScriptIDListRecord& list, int32_t hint)
{
  const int32_t count = IDListPairCount(list);
  for (int32_t pair = SearchStart(list); pair < count; ++pair)
  {
    if (Hint(list, pair) != hint)
      continue;
    list.value = pair + 1;
    if (ID(list, pair) != 0)
      return ID(list, pair);
    break;
  }
  const int32_t id = GlobalState().nextControlID++;
  list.ids.push_back(hint);
  list.ids.push_back(id);
  list.value = IDListPairCount(list);
  return id;
}

const GUIDrawingState& GetGUIDrawingState()
{
  return DrawingState();
}

void SetGUIEnabled(bool enabled)
{
  DrawingState().enabled = enabled;
}

void SetGUIColor(const ColorRGBAf& color)
{
  DrawingState().color = color;
}

void SetGUIBackgroundColor(const ColorRGBAf& color)
{
  DrawingState().backgroundColor = color;
}

void SetGUIContentColor(const ColorRGBAf& color)
{
  DrawingState().contentColor = color;
}
