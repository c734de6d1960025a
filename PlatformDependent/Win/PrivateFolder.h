#pragma once
// Folders only their user may enter: crash folders and the single-instance
// sockets. Neither function allocates, so crash handlers may use them.

// Makes the folder and its missing parents with mode 0700; an existing
// folder counts. False when any part cannot be made or is no folder.
bool CreateUserOnlyFolders(const char* path);
// True when the path is a folder (not a link) owned by this user that nobody
// else may enter or change.
bool IsUserOnlyFolder(const char* path);
