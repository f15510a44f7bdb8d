/*
 * Hands each network part to its engine hook: a null class or function is skipped, a null keyLink
 * still passed on.
 */
#include "app/network_hooks.h"

#include "engine/link_seam.h"
#include "engine/registry.h"

void installNetworkHooks(IKeyLink* (*keyLink)(), xtal::ClassSymbol* networkClass,
                         xtal::Value (*getNetworkManager)(xtal::NativeCall&)) {
  setKeyLinkProvider(keyLink);
  if (networkClass) provideClassRow("CP2P", *networkClass);
  if (getNetworkManager) provideFunctionRow("getNetworkManager", getNetworkManager);
}
