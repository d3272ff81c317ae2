// The wait for the lock to store a table just written, before anything
// touches the interface: shown with the wait cursor where it waits at all.
#pragma once

void WaitWhileLockStores();
