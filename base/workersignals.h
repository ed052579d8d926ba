#pragma once

// A worker thread calls this first: the signals that ask the program to stop
// (SIGTERM, SIGINT, SIGHUP) and the others sent to the process are then
// taken by the main thread only, whose event loop turns them into an orderly
// stop. A signal taken by a worker instead would interrupt its own waits and
// reach the loop late, or never under a sanitizer that defers it.
void LeaveSignalsToMainThread();
