#pragma once
// The main-thread half of a level load, called by the load operation once the
// preload thread has read the level.
//
// What is here: each entry makes the objects read on the preload thread live
// (post-load in group order). Destroying the old scene, reconciling the level
// managers and announcing the level come with the level code.

#include <cstdint>
#include <string_view>
#include <vector>

// Kind 0: the level in place of the current one.
void PlayerLoadLevel(int32_t levelIndex, std::string_view levelPath, const std::vector<int32_t>& managerInstanceIDs);
// Kind 1: the level added to the current one.
void LoadAdditiveLevel(std::string_view levelPath, const std::vector<int32_t>& loadedInstanceIDs);
// Kind 2: the first level at start-up.
void LoadFirstSceneManagers(const std::vector<int32_t>& managerInstanceIDs);
