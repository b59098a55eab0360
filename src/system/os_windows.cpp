// os.h for Windows (x86-64, built with mingw-w64).
#include "system/os.h"
#include "system/os_internal.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A new Windows thread starts with the x87 unit rounding to 53 bits, where
// a Linux thread starts with the full 64-bit significand; each thread here
// starts as it would on Linux, whatever its work.
unsigned __stdcall ThreadMain(void* start) {
  EstablishFloatingPoint();
  RunThreadStart(start);
  return 0;
}

constexpr size_t kHugePage = size_t{2} << 20;
constexpr unsigned kThreadStackSize = 256u << 10;

}  // namespace

bool StartThread(ThreadHandle& thread, void (*entry)(void*), void* context) {
  ThreadStart* start = BeginThreadStart(thread, entry, context);
  if (start == nullptr) return false;
  // _beginthreadex, not CreateThread: the C runtime sets up its per-thread
  // state for the new thread.
  // 256 KiB of stack reserved, as on POSIX systems.
  const uintptr_t handle =
      _beginthreadex(nullptr, kThreadStackSize, ThreadMain, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    EndThreadStart(start);
    return false;
  }
  thread.value = handle;
  thread.running = true;
  return true;
}

void JoinThread(ThreadHandle& thread) {
  if (!thread.running) return;
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(thread.value));
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  thread = ThreadHandle();
}

namespace {

void WaitWhileBytesEqual(const volatile void* address, const void* seen, size_t size) {
  WaitOnAddress(const_cast<volatile void*>(address), const_cast<void*>(seen), size, INFINITE);
}

}  // namespace

void AwaitChange(const std::atomic<uint32_t>& value, uint32_t seen) { WaitWhileBytesEqual(&value, &seen, sizeof seen); }

void AwaitChange(const std::atomic<int32_t>& value, int32_t seen) { WaitWhileBytesEqual(&value, &seen, sizeof seen); }

void WakeOneWaiter(std::atomic<uint32_t>& value) { WakeByAddressSingle(static_cast<void*>(&value)); }

void WakeAllWaiters(std::atomic<uint32_t>& value) { WakeByAddressAll(static_cast<void*>(&value)); }

void WakeAllWaiters(std::atomic<int32_t>& value) { WakeByAddressAll(static_cast<void*>(&value)); }

unsigned UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(__builtin_popcountll(process));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

// How busy the system is is not asked here: every usable core counts as idle.
unsigned IdleCoresOfSystem() { return UsableCores(); }

// Memory is reserved with room to align and committed only over the
// aligned part; committed pages read as zero. Large pages need a privilege
// ordinary accounts lack, so small pages are used.
int MapZeroedMemory(MemoryMapping& memory, size_t size) {
  memory = MemoryMapping();
  const size_t mappingSize = size + kHugePage;
  void* mapping = VirtualAlloc(nullptr, mappingSize, MEM_RESERVE, PAGE_NOACCESS);
  if (mapping == nullptr) return ENOMEM;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
  if (VirtualAlloc(reinterpret_cast<void*>(aligned), size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(mapping, 0, MEM_RELEASE);
    return ENOMEM;
  }
  memory.start = reinterpret_cast<void*>(aligned);
  memory.size = size;
  memory.mapping = mapping;
  memory.mappingSize = mappingSize;
  return 0;
}

void UnmapMemory(MemoryMapping& memory) {
  if (memory.mapping != nullptr) VirtualFree(memory.mapping, 0, MEM_RELEASE);
  memory = MemoryMapping();
}

namespace {

// The arguments as UTF-8, kept for the whole run.
char** gArguments = nullptr;

struct StartupInfo {
  int newMode;
};

}  // namespace

// The C runtime's own splitting of the command line, with its wildcard
// expansion when asked (msvcrt exports it; the console program's startup
// calls it the same way for its ANSI arguments).
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              StartupInfo* info);

void TakeProgramArguments(int& argc, char**& argv) {
  // Standard output carries the report and the header echoes byte for
  // byte; stdio must not turn LF into CR LF there either. Messages on
  // standard error end in LF too, as on every other platform.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo info{0};
  if (__wgetmainargs(&count, &wide, &environment, 1, &info) != 0 || wide == nullptr || count < 1) return;
  char** converted = new (std::nothrow) char*[static_cast<size_t>(count) + 1];
  if (converted == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    char* text = bytes > 0 ? new (std::nothrow) char[static_cast<size_t>(bytes)] : nullptr;
    if (text == nullptr) return;  // the system's own arguments stand
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, bytes, nullptr, nullptr);
    converted[i] = text;
  }
  converted[count] = nullptr;
  gArguments = converted;
  argc = count;
  argv = converted;
}
