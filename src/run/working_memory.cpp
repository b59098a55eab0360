/*
 * Maps one block and sets every pointer by offset into it, so none of them can be freed alone.
 */
#include "run/working_memory.h"

int CreateWorkingMemory(WorkingMemory& memory) {
  if (int error = MapZeroedMemory(memory.mapping, kWorkingMemorySize)) return error;
  unsigned char* base = static_cast<unsigned char*>(memory.mapping.start);
  memory.signal = reinterpret_cast<ComplexBuffer*>(base);
  memory.tables.start = base + sizeof(ComplexBuffer);
  // Covers both tables, so writing through this span overwrites twiddles and reversal.
  memory.tables.size = sizeof(TwiddleTable) + sizeof(BitReverseTable);
  memory.twiddles = reinterpret_cast<TwiddleTable*>(memory.tables.start);
  memory.reversal = reinterpret_cast<BitReverseTable*>(memory.tables.start + sizeof(TwiddleTable));
  return 0;
}
