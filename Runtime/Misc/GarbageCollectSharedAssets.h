#pragma once
// Unloading the shared assets nothing references any more.
//
// What is here: the entry the asset clean-up operation calls. It makes every
// object the preload thread read live first, so nothing read is left parked;
// the reachability walk and the unloading itself come with the level code.

// includeScriptReferences: also follow what managed scripts hold.
void GarbageCollectSharedAssets(bool includeScriptReferences);
