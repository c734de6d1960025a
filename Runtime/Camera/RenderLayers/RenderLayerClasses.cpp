/*
 * Files GUILayer, GUIText and GUITexture with the class system, each under its class ID with a
 * function that produces its objects and any class-wide setup and cleanup it has.
 */
#include "Runtime/Camera/RenderLayers/RenderLayerClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"

void ProvideRenderLayerClassImplementations()
{
  ProvideClassImplementation(GUILayer::kClassID, MakeClassImplementation<GUILayer>(
                                                   &ProduceObject<GUILayer>, &GUILayer::InitializeClass, &GUILayer::CleanupClass));
  ProvideClassImplementation(GUIText::kClassID, MakeClassImplementation<GUIText>(&ProduceObject<GUIText>));
  // The null fills the initialize position, so CleanupClass lands in the cleanup one.
  ProvideClassImplementation(GUITexture::kClassID, MakeClassImplementation<GUITexture>(
                                                     &ProduceObject<GUITexture>, nullptr, &GUITexture::CleanupClass));
}
