#pragma once
// What the procedural asset tests share: the texture tests' recording device,
// and objects made through the class registry and destroyed after each test.

#include <vector>
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

// The byte order a read form's fixture is laid out in.
inline ByteBuilder::Order OrderOf(ReadForm form)
{
  return IsSwappedForm(form) ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian;
}

class ProceduralTest : public TextureTest
{
protected:
  void TearDown() override
  {
    for (int32_t id : m_Objects)
      DestroyObjectById(id);
    TextureTest::TearDown();
  }
  template<class T>
  T* Keep(T* object)
  {
    m_Objects.push_back(object->GetInstanceID());
    return object;
  }
  template<class T>
  T* MakeObject()
  {
    return Keep(static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemTexture, kCreateObjectDefault)));
  }
  ProceduralTexture* MakeTexture() { return MakeObject<ProceduralTexture>(); }
  ProceduralMaterial* MakeMaterial() { return MakeObject<ProceduralMaterial>(); }

  std::vector<int32_t> m_Objects;
};
