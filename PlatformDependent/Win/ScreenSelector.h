#pragma once
// The screen selector dialog before a windowed start. It is shown only when
// the player settings ask for it; without them the player starts at once.

// False when the user chose to quit.
bool ShowScreenSelector();
