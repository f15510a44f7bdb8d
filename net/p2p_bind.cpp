// The script class CP2P and the global function getNetworkManager.
#include "engine/binding.h"
#include "net/p2p.h"

// Exposes the network link to scripts: a class symbol whose bind function attaches the callable
// methods, and an entry function that hands out the one manager.
template <>
xtal::ClassSymbol& classSymbol<CP2P>() {
  // Built on the first call and kept until exit, so the address plugInNetwork stores in the
  // extension stays valid.
  static xtal::ClassSymbol symbol{"CP2P", &CP2P::bind};
  return symbol;
}

namespace binding {
// Stands ahead of bind because a specialisation must be declared before the first use that would
// instantiate it.
template <>
struct argument<scriptFunction> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::Fun;
  static scriptFunction from(xtal::Value v) { return scriptFunction{v}; }
};
}  // namespace binding

void CP2P::bind(xtal::Value cls) {
  binding::method<&CP2P::startAccept>(cls, "startAccept");
  binding::method<&CP2P::stopAccept>(cls, "stopAccept");
  binding::method<&CP2P::connect>(cls, "connect");
  binding::method<&CP2P::disconnect>(cls, "disconnect");
  binding::method<&CP2P::startKeySync>(cls, "startKeySync");
  binding::method<&CP2P::stopKeySync>(cls, "stopKeySync");
  binding::method<&CP2P::isConnection>(cls, "isConnection");
  // Not a plain yes or no: scripts get the player index while synchronised, -1 otherwise.
  binding::method<&CP2P::isKeySync>(cls, "isKeySync");
  binding::method<&CP2P::sendString>(cls, "sendString");
  binding::method<&CP2P::setRecvHandler>(cls, "setRecvHandler");
}

// Ignores the call's arguments.
xtal::Value getNetworkManagerEntry(xtal::NativeCall&) { return binding::reference(&getNetworkManager()); }
