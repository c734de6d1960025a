#pragma once
// Starts the class system with what meshes, fonts, text and their renderers
// need, for programs that run them without the player shell (tools,
// benchmarks, tests): the vertex stream layouts, the game-code, mesh,
// texture, shader and camera classes, the message numbers and the handler
// table. `registerHandlers`, when given, files extra message handlers before
// the table is built.
void StartMeshClassSystem(void (*registerHandlers)() = nullptr);
