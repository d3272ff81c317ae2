// Collects the diagnostic report's facts: the program and the system it
// runs on, the two libraries as loaded, the interfaces the driver lists
// (through the lock link), the COM ports the system lists (as the
// serial-port bridge sees them) and the last exchange with the lock.
#pragma once

#include "report_facts.h"

// Fills `facts`; the lists it points to live until FreeReportFacts.
void GatherReportFacts(ReportFacts *facts);
void FreeReportFacts(ReportFacts *facts);
