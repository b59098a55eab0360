// The parts of files.h that are the same on every platform.
#include "system/files.h"
#include "system/files_internal.h"

namespace {

struct Tag {
  char text[9];
};

Tag MakeHostTag() {
  const uint32_t hash = HostHash();
  Tag tag;
  // Highest digit first, leading zeros kept: a hash of 0x2a gives "0000002a".
  for (int i = 0; i < 8; ++i) tag.text[i] = "0123456789abcdef"[(hash >> (28 - 4 * i)) & 15];
  tag.text[8] = '\0';
  return tag;
}

}  // namespace

const char* HostTag() {
  // Built once, on the first call; later calls return the same text.
  static const Tag tag = MakeHostTag();
  return tag.text;
}

bool SameFolder(const FolderLock& first, const FolderLock& second) {
  // On POSIX systems these are device and inode: inode numbers repeat across devices.
  return first.id[0] == second.id[0] && first.id[1] == second.id[1];
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
