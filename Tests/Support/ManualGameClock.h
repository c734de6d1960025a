#pragma once
// A game clock the test moves by hand: SetGameClock(GameClock{&ReadNow, &SleepNow}),
// then set or advance gNow. Sleeping moves it on by the time asked.

inline double gNow = 0;
inline double ReadNow() { return gNow; }
inline void SleepNow(double seconds) { gNow += seconds; }
