// The map subsystem's script-facing pieces: the class symbols of CMap and
// CMapManager (classSymbol<CMap>(), classSymbol<CMapManager>() from
// engine/binding.h) and the global function getMapManager.
#pragma once

#include "platform/xtal/xtal.h"

// getMapManager(): the map manager (created on first use) as a non-owning
// reference of class CMapManager.
xtal::Value getMapManagerEntry(xtal::NativeCall& call);
