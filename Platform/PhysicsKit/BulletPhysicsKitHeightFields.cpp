/*
 * Turns sample grids into Bullet terrain shapes and decides when the grids may be freed. Each
 * field holds the raw samples for reading back, plus a shared block of bare heights that the
 * terrain shapes point into. A description is checked first, then loaded, and a shape built on the
 * field takes one reference on the block and one on the field. Releasing a field only marks it: it
 * deletes itself once it is both released and free of shapes, so release and shape deletion may
 * come in either order.
 */
#include "Platform/PhysicsKit/BulletPhysicsKitHeightFields.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <cstring>
#include "Platform/PhysicsKit/BulletKitValues.h"

namespace BulletKit
{
namespace
{
// Marks the kit's wrapper, whose hits and contacts name triangles, not children.
constexpr int kHeightFieldShapeMark = 0x4846;

// Past this many samples a field is refused: Bullet indexes them with int.
constexpr uint64_t kMaxHeightFieldSamples = uint64_t(1) << 26;

bool CheckFieldDesc(const PhysicsHeightFieldDesc& desc)
{
  // The product is taken in 64 bits so that large counts cannot wrap past the limit; 8192 by 8192
  // is exactly 2^26 and still passes. A stride below 4 would make the four-byte sample reads
  // overlap.
  return desc.format == kPhysicsHeightFieldS16TM && desc.nbRows >= 2 && desc.nbColumns >= 2 &&
         uint64_t(desc.nbRows) * desc.nbColumns <= kMaxHeightFieldSamples && desc.sampleStride >= 4 && desc.samples != nullptr &&
         IsFinite(desc.verticalExtent) && IsFinite(desc.thickness) && IsFinite(desc.convexEdgeThreshold);
}

// Column-major heights shared by a field and the shapes made on it.
struct KitHeightBlock
{
  // The height of (row, column) sits at column * rows + row: with 3 rows, sample (2, 1) is at
  // index 5.
  btAlignedObjectArray<int16_t> heights;
  uint32_t rows = 0;
  uint32_t columns = 0;
  // Starts at 1 for the field that creates the block; each shape adds its own.
  uint32_t references = 1;

  // May delete the block, so the caller must not touch it afterwards.
  void Drop()
  {
    if (--references == 0)
      KitDelete(this);
  }
};

class KitHeightField final : public PhysicsHeightField
{
public:
  KitHeightField(const PhysicsHeightFieldDesc& desc, PhysicsOutputStreamInterface& output) : m_Output(output) { Load(desc); }
  ~KitHeightField() { m_Block->Drop(); }

  uint32_t GetNbRows() const override { return m_Rows; }
  uint32_t GetNbColumns() const override { return m_Columns; }
  uint32_t GetReferenceCount() const override { return m_Shapes; }

  // The check comes before any change, so a refused description leaves the old samples in place. A
  // reload of the same size writes into the block that existing shapes already read.
  bool LoadFromDesc(const PhysicsHeightFieldDesc& desc) override
  {
    if (!CheckFieldDesc(desc))
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "LoadFromDesc: invalid height field description");
      return false;
    }
    Load(desc);
    return true;
  }

  bool ModifySamples(uint32_t startRow, uint32_t startColumn, uint32_t rows, uint32_t columns, uint32_t rowStrideBytes,
                     const void* samples) override
  {
    // Subtracting from the field's size instead of adding start and count avoids unsigned
    // wrap-around: with 10 rows, start 8 and count 3 fail because 3 > 2. An empty block passes and
    // changes nothing.
    if (samples == nullptr || startRow > m_Rows || rows > m_Rows - startRow || startColumn > m_Columns ||
        columns > m_Columns - startColumn || uint64_t(rowStrideBytes) < uint64_t(columns) * 4)
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "ModifySamples: the block does not fit the height field");
      return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(samples);
    for (uint32_t r = 0; r < rows; ++r)
    {
      for (uint32_t c = 0; c < columns; ++c)
      {
        uint32_t sample;
        memcpy(&sample, bytes + size_t(r) * rowStrideBytes + size_t(c) * 4, 4);
        Store(startRow + r, startColumn + c, sample);
      }
    }
    return true;
  }

  // Outside the grid the result is 0, which a caller cannot tell from a stored sample of 0.
  uint32_t GetSample(uint32_t row, uint32_t column) const override
  {
    return row < m_Rows && column < m_Columns ? m_Samples[int(size_t(row) * m_Columns + column)] : 0u;
  }

  // The current heights, with a reference the caller gives back.
  KitHeightBlock* TakeBlock()
  {
    ++m_Block->references;
    return m_Block;
  }
  void AddShape() { ++m_Shapes; }
  // May delete the field, as may MarkReleased, so neither may be followed by another use of it.
  void DropShape()
  {
    --m_Shapes;
    Collect();
  }
  void MarkReleased()
  {
    m_Released = true;
    Collect();
  }

private:
  void Collect()
  {
    if (m_Released && m_Shapes == 0)
      KitDelete(this);
  }

  void Load(const PhysicsHeightFieldDesc& desc)
  {
    // The block is null only on the first load, from the constructor. An equal size keeps the
    // block and overwrites it.
    if (m_Block == nullptr || m_Block->rows != desc.nbRows || m_Block->columns != desc.nbColumns)
    {
      // Shapes on the old size keep their block; the field moves to a new one.
      if (m_Block != nullptr)
        m_Block->Drop();
      m_Block = KitNew<KitHeightBlock>();
      m_Block->rows = desc.nbRows;
      m_Block->columns = desc.nbColumns;
      m_Block->heights.resize(int(size_t(desc.nbRows) * desc.nbColumns));
    }
    m_Rows = desc.nbRows;
    m_Columns = desc.nbColumns;
    m_Samples.resize(int(size_t(m_Rows) * m_Columns));
    const uint8_t* bytes = static_cast<const uint8_t*>(desc.samples);
    for (uint32_t r = 0; r < m_Rows; ++r)
    {
      for (uint32_t c = 0; c < m_Columns; ++c)
      {
        uint32_t sample;
        // Samples follow one another at the stride with no padding between rows. The copy through
        // memcpy allows strides that leave a sample unaligned.
        memcpy(&sample, bytes + (size_t(r) * m_Columns + c) * desc.sampleStride, 4);
        Store(r, c, sample);
      }
    }
  }

  void Store(uint32_t row, uint32_t column, uint32_t sample)
  {
    m_Samples[int(size_t(row) * m_Columns + column)] = sample;
    // Only the low 16 bits are the height, read as signed: 0x0001FFFE gives -2, while the sample
    // array keeps the whole word for GetSample.
    m_Block->heights[int(size_t(column) * m_Rows + row)] = int16_t(uint16_t(sample & 0xFFFFu));
  }

  PhysicsOutputStreamInterface& m_Output;
  btAlignedObjectArray<uint32_t> m_Samples;
  KitHeightBlock* m_Block = nullptr;
  uint32_t m_Rows = 0;
  uint32_t m_Columns = 0;
  uint32_t m_Shapes = 0;
  bool m_Released = false;
};

// The kit shape: Bullet's terrain, shifted so sample (0, 0) at height 0 is
// the origin. Holds its height block and a shape reference on the field.
class KitHeightFieldShape final : public btCompoundShape
{
public:
  KitHeightFieldShape(KitHeightField& field, const PhysicsShapeDesc& desc) : btCompoundShape(false, 1), m_Field(field)
  {
    m_Block = field.TakeBlock();
    field.AddShape();
    // Starting from the opposite extremes lets the first height replace both.
    int16_t lowest = 32767, highest = -32768;
    for (int i = 0; i < m_Block->heights.size(); ++i)
    {
      lowest = std::min(lowest, m_Block->heights[i]);
      highest = std::max(highest, m_Block->heights[i]);
    }
    float low = float(lowest) * desc.heightScale, high = float(highest) * desc.heightScale;
    // A negative height scale turns the range over: heights -100 to 300 at scale -0.5 give 50 and
    // -150, swapped to -150 and 50.
    if (low > high)
      std::swap(low, high);
    m_Terrain = KitNew<btHeightfieldTerrainShape>(int(m_Block->rows), int(m_Block->columns), &m_Block->heights[0], desc.heightScale, low,
                                                  high, 1, true);
    // The terrain already applies the height scale, so y stays at 1 here; anything else would
    // scale the heights twice.
    m_Terrain->setLocalScaling(btVector3(desc.rowScale, 1.0f, desc.columnScale));
    // Undoes Bullet's centring: 5 rows spaced 2 apart shift x by 4, and a range of -150 to 50
    // shifts y by -50.
    const btVector3 shift(0.5f * float(m_Block->rows - 1) * desc.rowScale, 0.5f * (low + high),
                          0.5f * float(m_Block->columns - 1) * desc.columnScale);
    addChildShape(btTransform(btQuaternion::getIdentity(), shift), m_Terrain);
    setUserIndex(kHeightFieldShapeMark);
  }
  ~KitHeightFieldShape() override
  {
    // The order matters: the terrain leaves the compound while still alive, and is deleted before
    // the block whose heights it points into. The field's count drops last, since that may delete
    // the field.
    removeChildShapeByIndex(0);
    KitDelete(m_Terrain);
    m_Block->Drop();
    m_Field.DropShape();
  }

private:
  KitHeightField& m_Field;
  KitHeightBlock* m_Block = nullptr;
  btHeightfieldTerrainShape* m_Terrain = nullptr;
};
}  // namespace

KitHeightFieldSet::~KitHeightFieldSet()
{
  // Scenes go first, so no shape holds a field any more.
  for (int i = 0; i < m_Fields.size(); ++i)
    static_cast<KitHeightField*>(m_Fields[i])->MarkReleased();
}

// The field keeps a reference to the output stream for its later reports, so the stream must
// outlive it.
PhysicsHeightField* KitHeightFieldSet::Create(const PhysicsHeightFieldDesc& desc, PhysicsOutputStreamInterface& output)
{
  if (!CheckFieldDesc(desc))
  {
    KIT_REPORT(output, kPhysicsErrorInvalidParameter, "CreateHeightField: invalid height field description");
    return nullptr;
  }
  KitHeightField* field = KitNew<KitHeightField>(desc, output);
  m_Fields.push_back(field);
  return field;
}

void KitHeightFieldSet::Release(PhysicsHeightField& field, PhysicsOutputStreamInterface& output)
{
  if (m_Fields.findLinearSearch(&field) == m_Fields.size())
  {
    KIT_REPORT(output, kPhysicsErrorInvalidOperation, "ReleaseHeightField: the field is not this SDK's");
    return;
  }
  // Taken off the list first, because marking may delete the field at once. A field still in use
  // by shapes leaves the count now but lives until its last shape goes.
  m_Fields.remove(&field);
  static_cast<KitHeightField&>(field).MarkReleased();
}

bool IsHeightFieldShape(const btCollisionShape* shape) { return shape->getUserIndex() == kHeightFieldShapeMark; }

bool CheckHeightFieldShapeDesc(const PhysicsShapeDesc& desc)
{
  if (desc.type != kPhysicsShapeHeightField)
    return desc.heightField == nullptr;
  // The height scale may be zero or negative, since the shape sorts its bounds; the spacings may
  // not.
  return desc.heightField != nullptr && IsFinite(desc.heightScale) && IsFinite(desc.rowScale) && IsFinite(desc.columnScale) &&
         desc.rowScale > 0.0f && desc.columnScale > 0.0f;
}

// Uses the field pointer without a test, so the description must have passed
// CheckHeightFieldShapeDesc as a height-field shape.
btCollisionShape* MakeHeightFieldShape(const PhysicsShapeDesc& desc)
{
  return KitNew<KitHeightFieldShape>(*static_cast<KitHeightField*>(desc.heightField), desc);
}
}  // namespace BulletKit
