// CActorLibrary: the process's registry of actor types, each loaded from a
// folder under "data/actor/" and known by the folder's name, together with
// the sound-effect table of "data/se/define.txt".
//
// The library is filled once by the loading road at start-up (loadActorTypes)
// and stays fixed for the run, except that loadXtal replaces a type's script.
// A type's preset stays at one place in memory while the type exists (the map
// is node based), so live actors hold plain non-owning pointers to it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "actor/preset.h"
#include "platform/xtal/xtal.h"

class CActorLibrary {
 public:
  CActorLibrary() = default;
  CActorLibrary(const CActorLibrary&) = delete;
  CActorLibrary& operator=(const CActorLibrary&) = delete;
  // Releases no graph or sound handle: the sound-effect table goes first,
  // then the types (member order).
  ~CActorLibrary() = default;

  // Installs a copy of preset under name, removing a type of that name first.
  void add(const std::string& name, const actorPreset& preset);
  // Releases the type's textures and erases it; an unknown name does nothing.
  void remove(std::string_view name);
  // Replaces the named type's command table by a copy of table's entries.
  void setCommand(std::string_view name, const CCommand& table);
  // Loads or reloads the type's script: "data/actor/<name>/code/script.xtal"
  // from disk when it is there, else "code.byte" through the kit's file
  // layer. An unknown name does nothing.
  void loadXtal(const std::string& name);
  // For every type, every entry of its texture list: the kit's image load of
  // "<current dir>/data/actor/<type>/tex/<entry>" into its texture map.
  void loadTypeTextures();
  // Fills the sound-effect table from "<current dir>/data/se/define.txt".
  void loadSE();

  // The type of that name, or null.
  const actorPreset* find(std::string_view name) const;
  actorPreset* find(std::string_view name);

  // The sound handle of a key, -1 when the table has no such key.
  int32_t seHandle(std::string_view key) const;
  // Plays the key's sound once, in the background, from the start; a key the
  // table lacks plays nothing. Serves the sound-effect command and playSE.
  void playSE(std::string_view key) const;

  // The script class: loadXtal(String).
  static void bind(xtal::Value cls);

  nameMap<actorPreset> types;
  nameMap<int32_t> se_map;
};

// The process's one library, an engine-wide object (engine/globals.h): made by
// createActorLibrary at start-up, or by whoever asks first (tests).
CActorLibrary& getActorLibrary();
void createActorLibrary();
// The script function getActorLibrary(): the library as a CActorLibrary.
xtal::Value getActorLibraryEntry(xtal::NativeCall& call);

// The loading road: every type folder under "<current dir>/data/actor/" in
// the order the file system lists them (preset, command table, script each),
// then every type's textures, then the sound effects.
void loadActorTypes();
