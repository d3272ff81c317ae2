// Input given while a command made the window wait (an exchange with the
// lock, the wait for the lock to store a table) is dropped, not queued.
#pragma once

void DropInputGivenMeanwhile();
