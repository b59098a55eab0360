// The run's working memory: 4 MiB in one zero-filled mapping offered to the
// system as huge pages (first touching two huge pages costs far less than
// faulting in a thousand small ones): the signal, then the transform's two
// tables, whose 2 MiB are lent to the outputs once the transform is done.
// Private to the run module.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "system/os.h"

struct WorkingMemory {
  ComplexBuffer* signal = nullptr;
  TwiddleTable* twiddles = nullptr;
  BitReverseTable* reversal = nullptr;
  MemorySpan tables;  // the twiddles and the bit reversal, side by side
  MemoryMapping mapping;
};

constexpr size_t kWorkingMemorySize = sizeof(ComplexBuffer) + sizeof(TwiddleTable) + sizeof(BitReverseTable);

// Creates the arrays in the order signal, twiddles, bit reversal, every
// element zero. Returns 0 or an errno value; UnmapMemory(memory.mapping)
// gives them back.
int CreateWorkingMemory(WorkingMemory& memory);
