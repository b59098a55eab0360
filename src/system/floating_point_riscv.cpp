// EstablishFloatingPoint (os.h) for RISC-V processors. Their floating point
// has no flush to zero and no traps, and every NaN an operation makes is
// the canonical one (the transform fixes its NaNs itself, so that does not
// show); what remains is the dynamic rounding mode, which compiled code
// uses: round to nearest, ties to even.
#if defined(__riscv)
#include "system/os.h"

#include <cfenv>

void EstablishFloatingPoint() {
#if defined(__riscv_flen)
  __asm__ volatile("fsrm zero");  // frm = 0: round to nearest, ties to even
#else
  std::fesetround(FE_TONEAREST);
#endif
}

#endif
