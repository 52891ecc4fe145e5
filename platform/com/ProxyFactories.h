// The table of proxy factories, read by proxies and by unmarshalling.
#pragma once

#include "platform/com/Apartment.h"

// The factory registered for iid (IUnknown's is built in), or null.
ProxyFactory FindProxyFactory(REFIID iid);
