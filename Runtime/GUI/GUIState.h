#pragma once
// The small process-wide state all GUI code shares: the control-id counter
// with the in-game windows' id list, the control-id lists' operations, and
// the drawing state (enabled flag and three tint colours) that style drawing
// reads. Main thread only.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/ScriptingObjects.h"

struct GUIGlobalState
{
  // The next control id to hand out.
  int32_t nextControlID = 1;
  // The control ids of the windows the GUI draws for the game; its handle
  // is 0 until a script or the GUI manager first asks for the list.
  ScriptIDListRecord inGameWindowsIDList;
};

GUIGlobalState& GetGUIGlobalState();
// The managed IDList over the in-game windows' list, made on first ask and
// again when the old one went with its domain; null without the class.
MonoObject* GetInGameWindowsScriptIDList();
// At shut-down: the list's storage is freed and its handle forgotten (the
// id counter keeps counting).
void ReleaseInGameWindowsIDList();

// An id list's entries are (hint, id) pairs, kept flat in `ids`; `value` is
// the cursor, the index of the next pair to match.
// From the cursor on, the first pair with that id becomes current; returns
// where the search stopped (the pair count when not found, cursor unchanged).
int32_t IDListSkipToControlID(ScriptIDListRecord& list, int32_t id);
// From the cursor on, the first pair with that hint: the cursor moves past it
// and its id (if not 0) is returned. Otherwise a pair with a new id from the
// global counter is appended and the cursor moves past the end.
int32_t IDListCalculateNextFromHintList(ScriptIDListRecord& list, int32_t hint);
int32_t IDListPairCount(const ScriptIDListRecord& list);

struct GUIDrawingState
{
  bool enabled = true;
  ColorRGBAf color{1.0f, 1.0f, 1.0f, 1.0f};
  ColorRGBAf backgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
  ColorRGBAf contentColor{1.0f, 1.0f, 1.0f, 1.0f};
};

const GUIDrawingState& GetGUIDrawingState();
void SetGUIEnabled(bool enabled);
void SetGUIColor(const ColorRGBAf& color);
void SetGUIBackgroundColor(const ColorRGBAf& color);
void SetGUIContentColor(const ColorRGBAf& color);
