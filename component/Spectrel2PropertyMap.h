// The control's property map: its extent and the seventeen properties it persists, in the order
// its property stream keeps them, with the pages that edit them.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "component/PropertyMap.h"

PropertyMap Spectrel2PropertyMap();
