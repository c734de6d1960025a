#pragma once
// The screen-element classes (GUIElement, GUILayer, GUIText, GUITexture).
// The player entry files them before the class system starts.

void ProvideRenderLayerClassImplementations();
