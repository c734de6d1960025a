#pragma once
// The player's persistent manager as start-up sees it: the standalone
// manager (no options, two resident cache blocks per file) behind the narrow
// interface that the start-up stages use. The player entry installs
// CreatePlayerPersistence as the start-up's persistence factory; the object
// lives from the first start-up stage to the engine's clean-up.

class StartupPersistence;

StartupPersistence* CreatePlayerPersistence();
