#pragma once
// A plain struct with one field of every kind the transfer visitors treat
// differently (padded small values, wide values, text, arrays of values, of
// texts and of records, bytes, references, colours, rectangles, maps, nested
// arrays and a raw blob), for the safe-read tests and fuzz target.

#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/dynamic_array.h"

struct EveryKindOfField
{
  static const char* GetClassStringStatic() { return "EveryKindOfField"; }
  bool m_Bool = false;
  int16_t m_Short = 0;
  uint64_t m_Wide = 0;
  LabeledString m_Name;
  std::vector<float> m_Floats;
  std::vector<LabeledString> m_Strings;
  std::vector<Vector3f> m_Points;
  dynamic_array<uint8_t> m_Bytes;
  PPtr<Object> m_Ref;
  std::vector<PPtr<Object>> m_Refs;
  ColorRGBA32 m_Color = ColorRGBA32(0, 0, 0, 0);
  Rectf m_Rect;
  Vector2f m_Offset = Vector2f(0, 0);
  std::map<LabeledString, int32_t> m_Map;
  std::vector<std::vector<int16_t>> m_Nested;
  std::vector<uint8_t> m_Blob;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.Transfer(m_Bool, "m_Bool");
    transfer.Align();
    transfer.Transfer(m_Short, "m_Short");
    transfer.Align();
    transfer.Transfer(m_Wide, "m_Wide");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Align();
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Strings, "m_Strings");
    transfer.Transfer(m_Points, "m_Points");
    transfer.Transfer(m_Bytes, "m_Bytes");
    transfer.Align();
    transfer.Transfer(m_Ref, "m_Ref");
    transfer.Transfer(m_Refs, "m_Refs");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Rect, "m_Rect");
    transfer.Transfer(m_Offset, "m_Offset");
    transfer.Transfer(m_Map, "m_Map");
    transfer.Transfer(m_Nested, "m_Nested");
    uint32_t size = uint32_t(m_Blob.size());
    transfer.TransferTypeless(&size, "m_Blob");
    if (transfer.IsReading())
      m_Blob.resize(size);
    transfer.TransferTypelessData(size, m_Blob.data());
  }
};
