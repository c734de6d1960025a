#pragma once
// Cubemap (class 89): six square power-of-two faces kept as the six images
// of a Texture2D, each with its own mip chain, uploaded as one cube texture.
// It stores exactly the Texture2D fields (image count 6, the image size of
// one face).
//
// Stored data that breaks the size rules (faces not square, not a power of
// two, or not six of them) is refused like any other bad texture record, and
// an upload that does not find six faces logs and sends nothing: the device
// would read six faces' worth of pixels.

#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
  BRIMO_OBJECT_CLASS(Cubemap, Texture2D, 89)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kFaceCount = 6;

  Cubemap(MemLabelId label, ObjectCreationMode mode);

  TextureDimension GetDimension() const override { return kTexDimCUBE; }
  // The size rules, then six faces of width × width whatever count says.
  bool InitTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t imageCount) override;
  void UploadTexture(bool force) override;

protected:
  const char* StoredShapeProblem(int32_t width, int32_t height, int32_t imageCount) const override;
};
