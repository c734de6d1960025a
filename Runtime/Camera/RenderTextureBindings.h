#pragma once
// Render textures sit below the rendering pipeline and cameras above render
// textures: the render manager's class set-up joins the two both ways (the
// current camera and its window for render textures, the size of a target
// texture for cameras), and fills the shader library's grab-pass entries
// (the current camera, the temporary pool, the grab, flip and publish of a
// render texture); its clean-up parts them.

void BindRenderTextureCameraHooks();
void UnbindRenderTextureCameraHooks();
