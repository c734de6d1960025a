#pragma once
// TextAsset: a named asset of text (class 49), and the base of script assets.
//
// What is here: the class with its overridable script name, which the
// scripting host's script asset overrides. The text itself and its stored
// form come with the text asset's own loading; until then no text asset is
// made on its own. Header-only, so the scripting host (a library below this
// one) can derive from it.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Utilities/LabeledString.h"

class TextAsset : public NamedObject
{
  BRIMO_OBJECT_CLASS(TextAsset, NamedObject, 49)
public:
  TextAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

  // The managed class a script asset names; empty for a plain text asset.
  virtual LabeledString GetScriptName() const { return LabeledString(); }
};
