// hold_without_delete_sharing FILE: opens FILE as many Windows programs
// do, letting others read and write it but not rename or remove it (no
// FILE_SHARE_DELETE), creates FILE.held once it holds it, and keeps it
// open until FILE.release appears (at most a minute). For the Windows
// checks under Wine.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_without_delete_sharing FILE\n");
    return 2;
  }
  const std::string name = argv[1];
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_without_delete_sharing: %s: error %lu\n", name.c_str(), GetLastError());
    return 1;
  }
  HANDLE held = CreateFileA((name + ".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  for (int i = 0; i < 6000; ++i) {
    if (GetFileAttributesA((name + ".release").c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(10);
  }
  CloseHandle(file);
  return 0;
}
