#pragma once
// TextAsset: a named asset of text or raw bytes (class 49), read from the
// game's data; scripts read it as text. The base of the shader, the script
// asset and the program asset.
//
// m_Script keeps its bytes exactly, zero bytes included. Assigning text that
// cannot become a managed string keeps only its bytes below 127, unless the
// caller asks to keep the bytes. The stored form is the name, m_Script and
// m_PathName, each a string padded to 4.

#include <string_view>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"

class TextAsset : public NamedObject
{
  BRIMO_OBJECT_CLASS(TextAsset, NamedObject, 49)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TextAsset(MemLabelId label, ObjectCreationMode mode);

  virtual bool SetScript(std::string_view text) { return AssignScriptText(text, false); }
  virtual bool AssignScriptText(std::string_view text, bool keepBytes);
  // The name the text itself defines; empty for a plain text asset.
  virtual LabeledString GetScriptName() const { return LabeledString(); }

  const LabeledString& GetScript() const { return m_Script; }
  const LabeledString& GetPathName() const { return m_PathName; }
  void SetPathName(std::string_view path) { m_PathName.assign(path.data(), path.size()); }

protected:
  LabeledString m_PathName;
  LabeledString m_Script;
};

// Whether zero-terminated text can be handed to scripts as a managed string:
// the managed runtime decides while it is loaded, the UTF-8 check otherwise.
bool CanMakeManagedString(const char* text);

template<class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Script, "m_Script", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_PathName, "m_PathName", kMetaPlainData);
  transfer.Align();
}

// A program-text asset (class 109), kept only as a text asset. Its two own
// strings are never filled; the second is its script name, hence empty.
class CGProgram : public TextAsset
{
  BRIMO_OBJECT_CLASS(CGProgram, TextAsset, 109)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  CGProgram(MemLabelId label, ObjectCreationMode mode);

  LabeledString GetScriptName() const override { return m_ScriptName; }

private:
  LabeledString m_ProgramText;
  LabeledString m_ScriptName;
};

template<class TransferFunction>
void CGProgram::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

// Files both classes with the class system.
void ProvideTextAssetClassImplementations();
