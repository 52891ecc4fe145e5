// The proxies of ISpectrel2 and ISpectrel2Levels: how a reference marshalled to another thread
// calls the control, every member running on the control's own thread while the caller waits.
// Any thread may so drive the control and read its levels.
#pragma once

// Registers the proxies for IID_ISpectrel2 and IID_ISpectrel2Levels (again, if another module's
// copy replaced them). Cheap; called before every marshalling of the control.
void RegisterSpectrel2Proxy();
