// The program's start-up phases, main-loop steps and shutdown calls can be written down as they
// run, one name a line, into the file named by the environment variable "QUELVAN_STEP_LOG" (read
// once, the file replaced); without it nothing is written. The window tests compare the order.
#pragma once

void QVAppStep(const char* name);
