// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The typed invokers of ISpectrel2, for the type-driven dispatch.
#pragma once

#include "OndrelSpectrel2.h"
#include "platform/automation/TypeDispatch.h"

#include <span>

// In virtual-table order, one per member, matched against the type description when the dispatch
// table is built.
std::span<const DispatchInvoker<ISpectrel2>> Spectrel2Invokers();
