/*
 * Appends property values to two parallel arrays and copies them between blocks. Each record holds
 * the offset of its first float, so the two arrays must be cleared, grown and copied together.
 */
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include <cstring>
#include "Runtime/Utilities/LogAssert.h"

void MaterialPropertyBlock::Clear()
{
  m_Properties.clear();
  m_Values.clear();
}

bool MaterialPropertyBlock::AddProperty(FastPropertyName name, const float* data, int32_t rows, int32_t cols, int32_t count)
{
  if (IsBorrowed())
  {
    ErrorString("A borrowed MaterialPropertyBlock cannot be added to");
    return false;
  }
  // Counts come from scripts: a bad shape must not size the values array.
  if (data == nullptr || rows < 1 || rows > 4 || cols < 1 || cols > 4 || count < 1)
  {
    ErrorString("MaterialPropertyBlock: invalid property shape");
    return false;
  }
  // Widened before multiplying: a 4 x 4 property with a count of 200000000 needs 3200000000
  // floats, which an int32_t product cannot hold.
  size_t floatCount = size_t(rows) * size_t(cols) * size_t(count);
  size_t offset = m_Values.size();
  // Offsets are stored as int32_t, so the array may not outgrow that range.
  if (offset + floatCount > size_t(INT32_MAX))
  {
    ErrorString("MaterialPropertyBlock: too many values");
    return false;
  }
  m_Properties.push_back(Property{name.index, uint8_t(rows), uint8_t(cols), count, int32_t(offset)});
  // The new floats can stay uninitialized because the copy below fills them all.
  m_Values.resize_uninitialized(offset + floatCount);
  memcpy(m_Values.data() + offset, data, floatCount * sizeof(float));
  return true;
}

void MaterialPropertyBlock::CopyFrom(const MaterialPropertyBlock& other)
{
  if (this == &other)
    return;
  // Copying into borrowed arrays would write the caller's memory: let go of it first.
  if (!m_Properties.owns_data())
    m_Properties.clear_dealloc();
  if (!m_Values.owns_data())
    m_Values.clear_dealloc();
  m_Properties.assign(other.m_Properties.begin(), other.m_Properties.end());
  m_Values.assign(other.m_Values.begin(), other.m_Values.end());
}
