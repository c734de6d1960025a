#pragma once
// Small process-wide services of the player shell: the silent-crash flag that
// -no-dialogs and -silent-crashes set, read by the error dialog and the crash
// reporter.

void SetSilentCrashes(bool silent);
bool GetSilentCrashes();
