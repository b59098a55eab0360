// EstablishFloatingPoint (os.h) for x86 processors, on every operating
// system: the x87 unit for long double and SSE for float and double.
#if defined(__x86_64__) || defined(__i386__)
#include "system/os.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void EstablishFloatingPoint() {
  // x87 control word: every exception masked (bits 0-5), the 64-bit
  // significand (precision control, bits 8-9, = 3), round to nearest
  // (bits 10-11 = 0): 0x037F, as Linux starts a process; a thread that
  // Windows starts has the 53-bit significand (0x027F).
  unsigned short control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u | 0x003Fu);
  __asm__ __volatile__("fldcw %0" : : "m"(control));
#if defined(__SSE__)
  // MXCSR: every exception masked (bits 7-12), round to nearest (bits 13-14
  // = 0), no flush to zero (bit 15) and no denormals read as zero (bit 6).
  // The flags (bits 0-5) stay as they are.
  _mm_setcsr((_mm_getcsr() & ~0xE040u) | 0x1F80u);
#endif
}

#endif
