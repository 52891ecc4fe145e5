// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The typed invokers of ISpectrel2, for the type-driven dispatch.
#pragma once

#include "OndrelSpectrel2.h"
#include "platform/automation/TypeDispatch.h"

#include <span>

// In virtual-table order, one per member, matched against the type description when the dispatch
// table is built.
std::span<const DispatchInvoker<ISpectrel2>> Spectrel2Invokers();

// The dispatch of ISpectrel2: the invokers above paired with the description in the embedded
// type library, built once. Null only if that library could not be read.
const TypedDispatch<ISpectrel2>* Spectrel2Dispatch();
