// The script class CActorLibrary and the global function getActorLibrary.
#include "actor/library.h"
#include "engine/binding.h"

template <>
xtal::ClassSymbol& classSymbol<CActorLibrary>() {
  static xtal::ClassSymbol symbol{"CActorLibrary", &CActorLibrary::bind};
  return symbol;
}

void CActorLibrary::bind(xtal::Value cls) { binding::method<&CActorLibrary::loadXtal>(cls, "loadXtal"); }

xtal::Value getActorLibraryEntry(xtal::NativeCall&) { return binding::reference(&getActorLibrary()); }
