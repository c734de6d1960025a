#pragma once
// Every engine class the player implements, from each subsystem's library,
// filed with the class registry. Run before the class system starts: by the
// player entry, and by tools that write the player's data.

void ProvidePlayerClassImplementations();
