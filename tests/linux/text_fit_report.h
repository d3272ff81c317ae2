// Shared by text_fit_probe.dll, which measures the texts inside the
// program's process, and the test that reads its report (text_fit.h).
#pragma once

// The report buffer the test allocates in the program's process.
const unsigned TEXT_FIT_REPORT_BYTES = 256 * 1024;
