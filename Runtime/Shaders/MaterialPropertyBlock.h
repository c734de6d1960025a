#pragma once
// MaterialPropertyBlock: a flat list of shader property values applied on top
// of a material for one draw: records (name, rows, columns, count, offset)
// over one array of floats, in the order they were added. No sorting and no
// lookup: a later record of the same name simply overrides an earlier one
// where the consumer writes the same destination.
//
// A borrowed block (the threaded device's view of the data in its command
// stream) reads memory its caller owns: it refuses adds and never writes or
// frees that memory.

#include <cstdint>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

class MaterialPropertyBlock
{
public:
  struct Property
  {
    int32_t nameIndex;
    uint8_t rows;
    uint8_t cols;
    int32_t count;
    int32_t offset;
  };

  MaterialPropertyBlock() = default;
  // Borrows the caller's records and values; nothing is copied.
  // Inline: the threaded device's worker, below this library, makes borrowed blocks.
  MaterialPropertyBlock(Property* properties, size_t propertyCount, float* values, size_t valueCount)
  {
    m_Properties.assign_external(properties, properties + propertyCount);
    m_Values.assign_external(values, values + valueCount);
  }

  void Clear();
  // Appends one record and rows x cols x count floats from data. False (and
  // nothing added) for a borrowed block or a shape outside 1..4 rows and columns.
  bool AddProperty(FastPropertyName name, const float* data, int32_t rows, int32_t cols, int32_t count);
  bool AddFloat(FastPropertyName name, float value) { return AddProperty(name, &value, 1, 1, 1); }
  bool AddVector(FastPropertyName name, const float values[4]) { return AddProperty(name, values, 1, 4, 1); }
  bool AddMatrix(FastPropertyName name, const float values[16]) { return AddProperty(name, values, 4, 4, 1); }
  // Both arrays become copies of other's, in memory this block owns.
  void CopyFrom(const MaterialPropertyBlock& other);

  bool IsBorrowed() const { return !m_Properties.owns_data() || !m_Values.owns_data(); }
  const dynamic_array<Property>& GetProperties() const { return m_Properties; }
  const dynamic_array<float>& GetValues() const { return m_Values; }
  const float* GetPropertyValues(const Property& property) const { return m_Values.data() + property.offset; }

private:
  dynamic_array<Property> m_Properties = dynamic_array<Property>(kMemRenderer);
  dynamic_array<float> m_Values = dynamic_array<float>(kMemRenderer);
};
