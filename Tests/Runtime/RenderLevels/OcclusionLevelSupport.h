#pragma once
// Levels with baked occlusion data for the scene's occlusion tests: a row of
// box rooms from the occlusion data builder, one flat-coloured box renderer
// per room's object, one OcclusionPortal per gate, a camera, and the level's
// Scene storing the data with its renderer and portal lists. The scene's
// lists name room r's renderer at position r and gate g's portal at position
// object count + g, as the stored portal entries count across both lists.

#include <cstdint>
#include <set>
#include <vector>
#include "External/Occlusion/OcclusionQuery.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"
#include "Tests/Support/OcclusionDataBuilder.h"

// The objects' own shader draws them grey; the replacement draws each in the
// identifying colour its material stores as "_IdColor".
inline constexpr const char* kOcclusionFlatShader =
  "Shader \"Test/Flat\" { Properties { _Color (\"Colour\", Color) = (1,1,1,1) _IdColor (\"Id\", Color) = (1,1,1,1) } "
  "SubShader { Pass { Color [_Color] } } }";
inline constexpr const char* kOcclusionIdColourShader =
  "Shader \"Test/IdColour\" { Properties { _IdColor (\"Id\", Color) = (0,0,0,1) } SubShader { Pass { Color [_IdColor] } } }";

struct OcclusionLevel
{
  OcclusionScene rooms;
  // The stored m_PVSData; BuildOcclusionData (rooms) when left empty.
  std::vector<uint8_t> data;
  uint32_t queryMode = kOcclusionQueryModePortals;
  // The stored m_Open of gate g's portal; missing entries are open.
  std::vector<bool> portalsOpen;
  // Rooms whose renderer is stored disabled.
  std::set<uint32_t> disabledRenderers;
  // Renderers without an occlusion slot, one per position, after the rooms'.
  std::vector<Vector3f> dynamicObjects;
  Vector3f eye = Vector3f(0.1f, 0.5f, 0.5f);
  Vector3f eyeEulerDegrees = Vector3f(0, 90, 0); // looking along +x
  // The identifying colour of room r's object.
  static ColorRGBAf RoomColour(uint32_t room)
  {
    return ColorRGBAf(float((room + 1) % 8) / 8.0f, float((room + 1) / 8 % 8) / 8.0f, 0.5f, 1.0f);
  }
};

// The rooms' numbering as this level stores it: object r at position r,
// gate g's portal after the objects.
inline void NumberOcclusionRooms(OcclusionScene& rooms)
{
  for (size_t r = 0; r < rooms.objects.size(); ++r)
    rooms.objects[r].sceneIndex = uint32_t(r);
  uint32_t gate = 0;
  for (OcclusionSceneDoor& door : rooms.doors)
  {
    if (door.gate)
      door.scenePortal = uint32_t(rooms.objects.size()) + gate++;
  }
}

inline void WriteOcclusionLevel(TemporaryFolder& folder, const OcclusionLevel& level)
{
  DataScene scene;
  Mesh& box = ForwardSampleScene::NewBox(scene, 0.5f, false);
  GameObject& eye = scene.AddGameObject("Camera", level.eye);
  eye.QueryComponent<Transform>()->SetLocalEulerAngles(level.eyeEulerDegrees);
  Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
  camera.SetNear(0.05f);
  camera.SetFar(100.0f);
  camera.SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));

  Scene& stored = NewStored<Scene>(scene);
  const std::vector<uint8_t> data = level.data.empty() ? BuildOcclusionData(level.rooms) : level.data;
  stored.SetOcclusionData(data.data(), data.size());
  stored.SetQueryMode(level.queryMode);

  auto addBox = [&](const char* name, const Vector3f& position, const ColorRGBAf& colour) -> MeshRenderer& {
    Material& material = ForwardSampleScene::NewMaterial(scene, kOcclusionFlatShader, ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    material.GetSavedProperties().m_Colors[FastPropertyName("_IdColor")] = colour;
    GameObject& object = scene.AddGameObject(name, position);
    static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&box));
    MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
    return renderer;
  };
  // Dynamic renderers first and the rooms' last to first, so the renderers
  // register in an order the set-up has to rearrange.
  for (const Vector3f& position : level.dynamicObjects)
    addBox("Dynamic object", position, ColorRGBAf(1, 1, 1, 1));
  std::vector<MeshRenderer*> roomRenderers(level.rooms.objects.size());
  for (size_t r = roomRenderers.size(); r-- > 0;)
  {
    roomRenderers[r] = &addBox("Room object", level.rooms.objects[r].box.Center(), OcclusionLevel::RoomColour(uint32_t(r)));
    if (level.disabledRenderers.count(uint32_t(r)) != 0)
      roomRenderers[r]->SetEnabled(false);
  }
  for (MeshRenderer* renderer : roomRenderers)
    stored.GetPVSObjects().push_back(PPtr<Renderer>(renderer));
  uint32_t gate = 0;
  for (const OcclusionSceneDoor& door : level.rooms.doors)
  {
    if (!door.gate)
      continue;
    GameObject& object = scene.AddGameObject("Portal", Vector3f(door.plane, 0.5f, 0.5f));
    OcclusionPortal& portal = static_cast<OcclusionPortal&>(scene.AddComponent(object, OcclusionPortal::kClassID));
    portal.SetOpen(gate >= level.portalsOpen.size() || level.portalsOpen[gate]);
    stored.GetPVSPortals().push_back(PPtr<OcclusionPortal>(&portal));
    ++gate;
  }
  WriteSingleLevel(folder, "Assets/Occlusion.scene", scene);
}
