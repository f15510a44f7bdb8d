// The process road: start-up in its fixed order, then the frame loop until
// the window closes. The engine has no shutdown routine: every way out is a
// standard process exit, and the exit-time destructors of the engine-wide
// objects (engine/globals.h) are the teardown.
#pragma once

// Hooks for the subsystems linked above the engine library (actors), set by
// the executable's entry before runEngine. Null hooks are skipped.
struct engineHooks {
  // Start-up step 3: make the actor library exist.
  void (*createActorLibrary)() = nullptr;
  // Start-up step 7: load every actor type, their textures, the sound effects.
  void (*loadActorTypes)() = nullptr;
};
engineHooks& getEngineHooks();

// Start-up steps 1 to 8, then the frame loop; never returns (exit code 0
// when the window closes, -1 when the kit fails to start).
[[noreturn]] void runEngine();

// One turn of the frame loop after message processing: input update, view
// rebuild, screen clear, scene update, light collection, flip.
void runFrame();

// The frame loop: message processing then runFrame, until the window closes.
void runFrameLoop();
