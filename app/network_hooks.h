// Until the engine reads the extension header's fields itself, the
// executable hands the network link's fields to the engine's older hooks
// (the key-link provider and the registry's supplied rows) here. This file
// goes once the engine reads engineExtension.
#pragma once

class IKeyLink;
namespace xtal {
struct ClassSymbol;
struct NativeCall;
struct Value;
}  // namespace xtal

void installNetworkHooks(IKeyLink* (*keyLink)(), xtal::ClassSymbol* networkClass,
                         xtal::Value (*getNetworkManager)(xtal::NativeCall&));
