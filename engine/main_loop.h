// The process road: start-up in its fixed order, then the frame loop until
// the window closes. The engine has no shutdown routine: every way out is a
// standard process exit, and the exit-time destructors of the engine-wide
// objects (engine/globals.h) are the teardown.
#pragma once

// The exit code of a run that found no memory for something the engine had
// to allocate (a line on standard error says so).
inline constexpr int kOutOfMemoryExitCode = 1;

// The start-up steps in their fixed order (the upper subsystems' steps come
// from extension(), engine/extension.h), then the frame loop; never returns
// (exit code 0 when the window closes, -1 when the kit fails to start,
// kOutOfMemoryExitCode when an allocation fails where no reader caught it).
[[noreturn]] void runEngine();

// One turn of the frame loop after message processing: input update, view
// rebuild, screen clear, scene update, light collection, flip.
void runFrame();

// The frame loop: message processing then runFrame, until the window closes.
void runFrameLoop();
