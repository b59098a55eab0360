// A plain in-memory model of the text field input, written straight from
// the rules, for checking the streaming reader and its fast path. Slow and
// simple on purpose: the whole file is a string, the conversions go through
// strtod and wide integer arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferenceInput {
  bool open = true;
  std::string bytes;     // the whole file
  size_t next = 0;       // offset of the next byte not yet delivered
  bool endReached = false;
  std::vector<int> handedBack;
};

struct ReferenceField {
  std::string text;
  bool realMark = false;
};

ReferenceField ReferenceReadField(ReferenceInput& input);
bool ReferenceAtEnd(const ReferenceInput& input);

// The conversions of a field (its text as the reader stores it).
int32_t ReferenceInt32(const ReferenceField& field);
float ReferenceSingle(const ReferenceField& field);
double ReferenceTextToDouble(const std::string& text);
// The decimal conversion by strtod on the longest leading match.
double ReferenceDecimal(const std::string& text);
