/*
 * Takes the smaller of two limits: 3 idle cores and a most of 4 give 2.
 */
#include "run/thread_policy.h"

#include "system/os.h"

unsigned WorkersForStep(unsigned most) {
  const unsigned spare = IdleCores() - 1;
  return spare < most ? spare : most;
}
