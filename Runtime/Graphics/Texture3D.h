#pragma once
// Texture3D (class 117): a volume kept as one Texture2D image per depth
// slice (the image count is the depth), every side a power of two, uploaded
// as one volume texture. It stores exactly the Texture2D fields; stored data
// whose sides are not powers of two is refused.

#include "Runtime/Graphics/Texture2D.h"

class Texture3D : public Texture2D
{
  BRIMO_OBJECT_CLASS(Texture3D, Texture2D, 117)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Texture3D(MemLabelId label, ObjectCreationMode mode);

  TextureDimension GetDimension() const override { return kTexDim3D; }
  int32_t GetDepth() const { return GetImageCount(); }
  // imageCount is the depth.
  bool InitTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t imageCount) override;
  void UploadTexture(bool force) override;

protected:
  const char* StoredShapeProblem(int32_t width, int32_t height, int32_t imageCount) const override;
};
