#pragma once
// Hands the managed engine API to the scripting host: the master registration
// of the internal calls, the value types' native layouts (checked against the
// engine assembly on every load), the curve transfers of script fields, the
// coroutines' wait for downloads and the scripts' view of collisions.
// The player calls it from its start-up globals; a program that starts the
// runtime without the player (tests, benchmarks) calls it first. Calling it
// again changes nothing.
void InstallEngineBindings();
