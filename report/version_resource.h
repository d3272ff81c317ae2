// A file's version resource, read through the system's version.dll, which
// is loaded only when a report is made: linked, it would load with every
// start of the program.
#pragma once

#include "report_facts.h"

// Fills `facts` (found false when the file has no version resource).
void ReadVersionResource(const wchar_t *path, VersionFacts *facts);
