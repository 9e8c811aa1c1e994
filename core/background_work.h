#pragma once

#include <QThread>

#include <chrono>

namespace ostrel {

// The threads of our own that may still run when the event loop ends: AI
// requests, index rebuilds, name searches. None of them is joined while the
// program runs (a released window's work finishes unheard), so the end of the
// run has to settle them: no worker may touch the program's state once main
// returns and the static objects go.

// Records a worker thread; call on the GUI thread before starting it.
void track_worker_thread(QThread* thread);

// True once the program is ending: long operations give up at their next
// chance (a request in flight is abandoned).
bool program_ending();

// Called by main once the event loop has ended (on the GUI thread): tells
// the workers the program is ending, waits up to `timeout` for them to finish
// and frees those that did. False when one is still running after that: the caller
// must then leave without running the static destructors.
bool finish_worker_threads(std::chrono::milliseconds timeout);

// For tests: how many recorded threads are still running.
int running_worker_threads();

} // namespace ostrel
