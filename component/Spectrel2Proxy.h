// The proxy of ISpectrel2: how a reference marshalled to another thread calls the control, every
// member running on the control's own thread while the caller waits. The refresh timer's tick is
// its reason to exist; the other members come along so that any thread may drive the control.
#pragma once

// Registers the proxy for IID_ISpectrel2 (again, if another module's copy replaced it). Cheap;
// called before every marshalling of the control.
void RegisterSpectrel2Proxy();
