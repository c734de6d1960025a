#pragma once
// A small kit for rendering tests: a scene builder that makes game objects
// with transforms, cameras and fake renderers (bounds, layer, materials), and
// a stand-in for render textures by instance id. Pair it with a
// RecordingGfxDevice of a profile (GL-like or D3D9-like) installed as the
// current device.
//
// Header only: the test support library sits below the rendering pipeline,
// so the code compiles into the test programs that link it. The class system
// must be started with the camera classes filed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

// Local bounds of a unit cube about the origin.
inline const AABB kUnitBox(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));

// The x of every viewport set among recorded device calls, in order: tests
// tell cameras apart by giving each its own viewport.
inline std::vector<int32_t> ViewportXsOf(const std::vector<std::string>& calls)
{
  std::vector<int32_t> xs;
  for (const std::string& call : calls)
  {
    std::istringstream in(call);
    std::string name;
    int32_t x = -1;
    in >> name >> x;
    if (name == "SetViewport")
      xs.push_back(x);
  }
  return xs;
}

// A renderer with fixed local bounds at a transform's world matrix; counts
// its transform refreshes and visibility notices and notes its draws in the
// order they come. The two script hooks stand for the game object's scripts.
class FakeRenderer : public BaseRenderer
{
public:
  FakeRenderer(Transform* transform, const AABB& localBounds, int32_t layer, std::vector<int32_t> materials,
               std::vector<std::string>* drawLog = nullptr)
    : BaseRenderer(0), m_Transform(transform), m_LocalBounds(localBounds), m_Layer(layer), m_Materials(std::move(materials)),
      m_DrawLog(drawLog)
  {
  }

  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override
  {
    if (m_DrawLog != nullptr)
      m_DrawLog->push_back(m_Name + " subset " + std::to_string(subsetIndex) + " channels " +
                           std::to_string(channels.GetSourceMap()));
  }
  void UpdateTransformInfo() override
  {
    ++m_TransformUpdates;
    m_TransformInfo.worldMatrix = m_Transform != nullptr ? m_Transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    m_TransformInfo.localAABB = m_LocalBounds;
    m_TransformInfo.worldAABB = TransformAABB(m_LocalBounds, m_TransformInfo.worldMatrix);
  }
  void RendererBecameVisible() override
  {
    BaseRenderer::RendererBecameVisible();
    ++becameVisible;
    if (onBecameVisible)
      onBecameVisible();
  }
  void RendererBecameInvisible() override
  {
    BaseRenderer::RendererBecameInvisible();
    ++becameInvisible;
    if (onBecameInvisible)
      onBecameInvisible();
  }
  void SendRendererMessage(const MessageIdentifier& message) override
  {
    if (&message == &kOnWillRenderObject && onWillRenderObject)
      onWillRenderObject();
  }
  int32_t GetLayer() const override { return m_Layer; }
  int32_t GetMaterialCount() const override { return int32_t(m_Materials.size()); }
  int32_t GetMaterial(int32_t index) const override
  {
    return index >= 0 && size_t(index) < m_Materials.size() ? m_Materials[size_t(index)] : 0;
  }

  void SetName(std::string name) { m_Name = std::move(name); }
  const std::string& GetName() const { return m_Name; }
  Transform* GetTransform() const { return m_Transform; }
  int32_t TransformUpdates() const { return m_TransformUpdates; }

  int32_t becameVisible = 0;
  int32_t becameInvisible = 0;
  std::function<void()> onBecameVisible;
  std::function<void()> onBecameInvisible;
  std::function<void()> onWillRenderObject;

private:
  Transform* m_Transform;
  AABB m_LocalBounds;
  int32_t m_Layer;
  std::vector<int32_t> m_Materials;
  std::vector<std::string>* m_DrawLog;
  std::string m_Name = "renderer";
  int32_t m_TransformUpdates = 0;
};

// Render textures by instance id with their sizes, for the camera's target
// resolution; installed for the holder's life. Ids need not name objects.
class FakeRenderTextures
{
public:
  FakeRenderTextures() : m_Saved(GetCameraRenderTextureHooks())
  {
    Live() = &m_Sizes;
    GetCameraRenderTextureHooks().getRenderTextureSize = &Lookup;
  }
  ~FakeRenderTextures()
  {
    GetCameraRenderTextureHooks() = m_Saved;
    Live() = nullptr;
  }
  FakeRenderTextures(const FakeRenderTextures&) = delete;
  FakeRenderTextures& operator=(const FakeRenderTextures&) = delete;

  void Add(int32_t instanceID, int32_t width, int32_t height) { m_Sizes[instanceID] = {width, height}; }
  void Remove(int32_t instanceID) { m_Sizes.erase(instanceID); }

private:
  struct Size
  {
    int32_t width, height;
  };
  static std::map<int32_t, Size>*& Live()
  {
    static std::map<int32_t, Size>* sizes = nullptr;
    return sizes;
  }
  static bool Lookup(int32_t id, int32_t& width, int32_t& height)
  {
    if (Live() == nullptr)
      return false;
    const auto found = Live()->find(id);
    if (found == Live()->end())
      return false;
    width = found->second.width;
    height = found->second.height;
    return true;
  }

  CameraRenderTextureHooks m_Saved;
  std::map<int32_t, Size> m_Sizes;
};

// The shaders and materials a test made (by instance id, last made first),
// the default material drawing made on the way, and the parsed shaders.
inline void DestroyTestShadersAndMaterials(const std::vector<int32_t>& ids)
{
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    DestroyObjectById(*it);
  if (Material* fallback = Material::GetDefault())
    DestroyObjectById(fallback->GetInstanceID());
  Shader::CleanupShaders();
}

// Game objects, cameras and renderers made for one test and destroyed with it.
class RenderTestScene
{
public:
  RenderTestScene() = default;
  ~RenderTestScene()
  {
    m_Renderers.clear();
    for (auto it = m_GameObjects.rbegin(); it != m_GameObjects.rend(); ++it)
    {
      if (Object* object = FindObjectById(*it))
        DestroyObjectImmediate(object);
    }
  }
  RenderTestScene(const RenderTestScene&) = delete;
  RenderTestScene& operator=(const RenderTestScene&) = delete;

  GameObject& AddGameObject(const char* name, const Vector3f& position = Vector3f::zero, bool active = true)
  {
    GameObject& gameObject = CreateGameObjectWithHideFlags(name, active, 0, "Transform", nullptr);
    gameObject.QueryComponent<Transform>()->SetPosition(position);
    m_GameObjects.push_back(gameObject.GetInstanceID());
    return gameObject;
  }
  // A camera on a new game object, with its depth (and target texture id).
  Camera& AddCamera(const char* name, float depth, int32_t targetTexture = 0, bool enabled = true)
  {
    GameObject& gameObject = AddGameObject(name);
    Camera& camera = *static_cast<Camera*>(AddComponent(gameObject, Camera::kClassID, nullptr, nullptr));
    if (!enabled)
      camera.SetEnabled(false);
    camera.SetTargetTexture(targetTexture);
    camera.SetDepth(depth);
    return camera;
  }
  FakeRenderer& AddRenderer(const char* name, const Vector3f& position, const AABB& localBounds, int32_t layer,
                            std::vector<int32_t> materials, std::vector<std::string>* drawLog = nullptr)
  {
    GameObject& gameObject = AddGameObject(name, position);
    gameObject.SetLayer(layer);
    m_Renderers.push_back(
      std::make_unique<FakeRenderer>(gameObject.QueryComponent<Transform>(), localBounds, layer, std::move(materials), drawLog));
    m_Renderers.back()->SetName(name);
    return *m_Renderers.back();
  }
  // Destroys the renderer now (as a script's Destroy would); its game object stays.
  void DestroyRenderer(const FakeRenderer& renderer)
  {
    std::erase_if(m_Renderers, [&renderer](const std::unique_ptr<FakeRenderer>& owned) { return owned.get() == &renderer; });
  }

private:
  std::vector<int32_t> m_GameObjects;
  std::vector<std::unique_ptr<FakeRenderer>> m_Renderers;
};
