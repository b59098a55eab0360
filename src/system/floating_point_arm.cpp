// EstablishFloatingPoint (os.h) for ARM processors: AArch64 (FPCR) and
// 32-bit ARM with a VFP unit (FPSCR). long double is binary128 (AArch64) or
// binary64 (32-bit ARM) there; the transform then takes its exact binary64
// kernels, which need IEEE arithmetic and nothing else.
#if defined(__aarch64__) || defined(__arm__)
#include "system/os.h"

#include <cfenv>
#include <cstdint>

void EstablishFloatingPoint() {
#if defined(__aarch64__)
  // FPCR: round to nearest (RMode, bits 22-23 = 0), no flush to zero (FZ
  // bit 24, FZ16 bit 19, FIZ bit 0), no alternate handling (AH bit 1, NEP
  // bit 2), NaN operands passed on, not replaced by the default NaN (DN bit
  // 25; the transform fixes its NaNs itself), no traps (IOE..IXE bits 8-12,
  // IDE bit 15).
  uint64_t control = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(control));
  control &= ~((uint64_t{3} << 22) | (uint64_t{1} << 24) | (uint64_t{1} << 25) | (uint64_t{1} << 19) |
               uint64_t{0x9F00} | uint64_t{0x7});
  __asm__ volatile("msr fpcr, %0" : : "r"(control));
#elif defined(__ARM_FP)
  // FPSCR: round to nearest (RMode, bits 22-23 = 0), no flush to zero (FZ
  // bit 24, FZ16 bit 19), NaN operands passed on (DN bit 25), IEEE half
  // precision (AHP bit 26), no traps (bits 8-12 and 15), and the short
  // vector length and stride the procedure call standard requires (bits
  // 16-18 and 20-21 = 0). The flags and QC stay as they are.
  uint32_t control = 0;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(control));
  control &= ~(uint32_t{0x07FF0000} | uint32_t{0x9F00});
  __asm__ volatile("vmsr fpscr, %0" : : "r"(control));
#else
  // Floating point in software (the soft-float ABI): IEEE arithmetic, round
  // to nearest, nothing else to set.
  std::fesetround(FE_TONEAREST);
#endif
}

#endif
