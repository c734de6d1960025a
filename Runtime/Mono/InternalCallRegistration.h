#pragma once
// The hand-over of the managed engine API's internal calls. Their tables and
// registrars live with the script bindings, above the scripting host; the
// bindings install their master registration here when the player starts
// (InstallEngineBindings), and runtime start-up runs it once, right after the root domain exists and
// before any script assembly loads.

typedef void (*InternalCallRegistration)();

void SetInternalCallRegistration(InternalCallRegistration registration);
// Runs the installed registration; nothing when none is installed.
void RunInternalCallRegistration();
