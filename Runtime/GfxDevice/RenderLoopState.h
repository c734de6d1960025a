#pragma once
// Whether a render loop is drawing its passes: raised around the passes of
// the vertex-lit loop (the rendering pipeline sets it), read by devices that
// may then skip applying the same texture combiners twice in a row. A
// process-wide flag of the thread that drives rendering; it lives here so
// that devices below the pipeline can read it.

bool IsInsideRenderLoop();
void SetInsideRenderLoop(bool inside);
