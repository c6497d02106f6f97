#pragma once
// One session of the game, from options to exit code: the checks before anything plays, the
// settings and the start-up server, the sandbox's device and services, the game and its player,
// the frames, and the way out (the game's pause and quit, the services caught up, the summary).
// `stuntline` runs one; a tool that plays many (a test, a farm of sessions) calls RunSession with
// its own streams and follows the transcript's lines as they come.
#include <csignal>
#include <functional>
#include <iosfwd>
#include <memory>

#include "app/options.h"
#include "app/transcript.h"
#include "app/views.h"

namespace app {

class Driver;
class ScreenWatcher;

// Where a session's output goes and what can stop it from outside.
struct SessionIo {
    std::ostream* out = nullptr;  // the transcript (null: standard output)
    std::ostream* err = nullptr;  // the program's own warnings and errors (null: standard error)
    OpenRunViews views;           // none: a run that asks for a window or pictures is refused (exit 2)
    // Each transcript line as it is written (on the main thread), shown or not by the options.
    std::function<void(const TranscriptLine&)> onLine;
    // Asked between frames: a signal number (SIGINT, SIGTERM) when the player has left the app,
    // else 0. The session then pauses and quits the game as a phone would, runs its save points,
    // and exits with 128 + the signal.
    std::function<int()> stopRequested;
    // Who plays in place of the autopilot or a script (a farm's monkey), made once the screen
    // watcher is there.
    std::function<std::unique_ptr<Driver>(ScreenWatcher& screen)> player;
    // Asked after the frames: true when the session ended as a kill ends a process. Then nothing
    // of the way out runs (no pause, no quit, no services catching up, no summary): `atKill` is
    // called before anything is torn down, and the session returns 0.
    std::function<bool()> killed;
    std::function<void()> atKill;
};

// Runs one session; returns the process exit code: 0 played, 1 the autopilot or the script could
// not go on (or a script's line failed), 2 bad options, files or folders (nothing played), 128 +
// N stopped by signal N.
int RunSession(const Options& options, const SessionIo& io);

// The same, with the transcript on standard output (or `out`) and the program's own warnings and
// errors on standard error (or `err`); with `views`, a run can be seen (`stuntline-view` passes
// OpenWindowAndPictures, app/views.h).
int Run(const Options& options);
int Run(const Options& options, std::ostream& out);
int Run(const Options& options, std::ostream& out, std::ostream& err);
int Run(const Options& options, std::ostream& out, std::ostream& err, const OpenRunViews& views);

// SIGINT and SIGTERM, from now on, ask the session to stop (what SessionIo::stopRequested reads
// from StopSignal) instead of ending the process; the program installs this once.
void CatchStopSignals();
// The stop signal received so far, or 0.
int StopSignal();

}  // namespace app
