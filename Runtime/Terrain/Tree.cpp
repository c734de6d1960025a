/*
 * Passes the current wind to a tree's shader through its renderer's property block.
 * InitializeClass hooks OnWillRenderObject to the will-render message, and the handler computes
 * the wind afresh on each call.
 */
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Terrain/Wind.h"

void Tree::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnWillRenderObject, &MessageHandlerForMember<Tree, &Tree::OnWillRenderObject>,
                         kOnWillRenderObject.parameterKind);
}

void Tree::OnWillRenderObject(int32_t, MessageData&)
{
  Component* found = FindComponentOfExactClass(GetGameObject(), MeshRenderer::kClassID);
  // Objects without a renderer of exactly this class are left alone; the class match is what makes
  // the cast below valid.
  if (found == nullptr)
    return;
  MeshRenderer& renderer = static_cast<MeshRenderer&>(*found);
  const Vector4f wind = WindManager::GetInstance().ComputeWindForce(renderer.GetWorldAABB());
  const float values[4] = {wind.x, wind.y, wind.z, wind.w};
  MaterialPropertyBlock& block = renderer.GetPropertyBlock();
  // Empties the whole block, so properties set on it elsewhere do not survive this call.
  block.Clear();
  block.AddVector(WindPropertyNames::wind, values);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Tree)
