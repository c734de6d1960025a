#pragma once
// The device the player makes while no back end exists: it reports itself as
// the null renderer, accepts every call and draws nothing.

class GfxDevice;

GfxDevice* CreateEmptyGfxDevice();
