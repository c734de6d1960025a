// Legacy particles on a real device: a first level with a camera, a static
// box-collider floor (its top the plane y = 0, not drawn) and a fountain
// game object 3 above it holding an ellipsoid emitter, a particle animator
// (gravity), a world particle collider (bounce 0.5) and a particle renderer
// with the sprite shader. Started by the player on the OpenGL device over
// Mesa's llvmpipe behind the threaded client it runs by default; the
// fountain runs two seconds of 1/60 s updates from the level load's random
// states, then stops so the drawn frames are the same on every run.
//
// What the frame shows: on a dark green background, a stream of soft white
// sprites falling from the emitter near the top of the frame onto the floor
// in the lower part of the frame and bouncing off it: none are drawn below
// the floor's line, and the bounced ones spread sideways along it.
//
// The frame matches its golden (Tests/Data/LegacyParticleFountain.png);
// checked directly as well: the background at the corners, and the
// particles' state (some have bounced, none is below the floor).
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Tests/Runtime/RenderLevels/ParticleSprite.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kFountainFrame = 128;
const ColorRGBAf kFountainClear(0.05f, 0.2f, 0.1f, 1.0f);

class LegacyParticlesOnGLTest : public PlayerOnGLTest
{
protected:
  // The camera 8 back and 1.5 up, looking along +z at the fountain.
  void WriteFirstLevel()
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f(0, 1.5f, -8));
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(kFountainClear);

    GameObject& floor = scene.AddGameObject("Floor", Vector3f(0, -0.5f, 0));
    static_cast<BoxCollider&>(scene.AddComponent(floor, BoxCollider::kClassID)).SetSize(Vector3f(20, 1, 20));

    GameObject& fountain = scene.AddGameObject("Fountain", Vector3f(0, 3, 0));
    auto& emitter = static_cast<EllipsoidParticleEmitter&>(scene.AddComponent(fountain, EllipsoidParticleEmitter::kClassID));
    emitter.minEmission = emitter.maxEmission = 40.0f;
    emitter.minEnergy = emitter.maxEnergy = 5.0f;
    emitter.minSize = emitter.maxSize = 0.25f;
    emitter.rndVelocity = Vector3f(1.5f, 0.5f, 0.5f);
    emitter.ellipsoid = Vector3f(0.2f, 0.2f, 0.2f);
    auto& animator = static_cast<ParticleAnimator&>(scene.AddComponent(fountain, ParticleAnimator::kClassID));
    animator.force = Vector3f(0, -9.81f, 0);
    animator.doesAnimateColor = false;
    scene.AddComponent(fountain, WorldParticleCollider::kClassID);
    auto& renderer = static_cast<ParticleRenderer&>(scene.AddComponent(fountain, ParticleRenderer::kClassID));
    Material& material = ForwardSampleScene::NewMaterial(scene, kSpriteShaderText, ColorRGBAf(1, 1, 1, 1));
    material.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture = PPtr<Texture>(&NewSoftSprite(scene));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
    WriteSingleLevel(m_Folder, "Assets/Fountain.scene", scene);
  }
};
}

TEST_F(LegacyParticlesOnGLTest, AStreamOfParticlesFallsOntoTheFloorAndBouncesOffIt)
{
  WriteFirstLevel();
  if (!StartOnGL(kGfxCreateThreaded, kFountainFrame, kFountainFrame))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  ParticleEmitter::List& list = ParticleEmitter::GetActiveEmitters();
  ASSERT_FALSE(list.empty()) << "the loaded emitter is active";
  ParticleEmitter& emitter = *list.front().GetData();
  for (int32_t i = 0; i < 120; ++i)
    emitter.UpdateParticles(1.0f / 60.0f);
  // Held still for the frames the player loop draws.
  emitter.SetEnabled(false);

  int32_t bounced = 0;
  for (const Particle& p : emitter.GetParticles())
  {
    EXPECT_GE(p.position.y, 0.0f) << "no particle below the floor";
    if (p.velocity.y > 0.0f)
      ++bounced;
  }
  EXPECT_GT(emitter.GetParticleCount(), 40);
  EXPECT_GT(bounced, 5) << "particles on their way up after a bounce";

  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("LegacyParticleFountain.png", pixels));
  ExpectColour(kFountainClear, PixelAt(pixels, 1, 1), "the background at a corner");
  ExpectColour(kFountainClear, PixelAt(pixels, kFountainFrame - 2, kFountainFrame - 2), "the background at a corner");
}
