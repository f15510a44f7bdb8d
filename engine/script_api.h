// The script registry: every engine class and global function that scripts
// can see, put into the runtime's `lib` in one fixed order before any script
// file runs (the table and every class's methods are in script_api.cpp).
//
// The engine's own rows (scene manager, camera, input, music, random numbers,
// exit, loadTexture) are filled there; the rows of the subsystems linked above
// the engine (actors, maps, the network link) read their fields of
// extension() (engine/extension.h). A row whose field is null is skipped.
#pragma once

// Registers every filled row, in order, into lib (and, so that plain names
// find them, into builtin). Called once, at start-up.
void registerScriptClasses();
