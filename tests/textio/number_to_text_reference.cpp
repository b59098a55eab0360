// The real text from the full decimal expansion of the value. A binary32
// magnitude is m * 2^e with m < 2^24 and -149 <= e <= 104, so its exact
// decimal digits are those of the integer m * 2^e (e >= 0) or m * 5^-e, with
// the point moved -e places (e < 0). Both are formed in base-10^9 limbs.
#include "textio/number_to_text_reference.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Little-endian limbs of base 10^9.
struct BigDecimal {
  uint32_t limb[40];
  int count;
};

void MultiplySmall(BigDecimal& number, uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < number.count; ++i) {
    uint64_t product = uint64_t{number.limb[i]} * factor + carry;
    number.limb[i] = static_cast<uint32_t>(product % 1000000000u);
    carry = product / 1000000000u;
  }
  while (carry != 0) {
    number.limb[number.count++] = static_cast<uint32_t>(carry % 1000000000u);
    carry /= 1000000000u;
  }
}

std::string Digits(const BigDecimal& number) {
  std::string digits = std::to_string(number.limb[number.count - 1]);
  for (int i = number.count - 2; i >= 0; --i) {
    std::string part = std::to_string(number.limb[i]);
    digits.append(9 - part.size(), '0');
    digits += part;
  }
  return digits;
}

}  // namespace

int FormatSingleReference(float value, char* out) {
  std::string text(std::signbit(value) ? "-" : " ");
  if (std::isnan(value)) {
    text += "nan";
  } else if (std::isinf(value)) {
    text += "inf";
  } else if (value == 0) {
    text += "0";
  } else {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint32_t biased = (bits >> 23) & 0xFF;
    uint32_t mantissa = bits & 0x7FFFFF;
    int exponent2 = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    if (biased != 0) mantissa |= 0x800000;

    // value = digits * 10^-shift, exactly.
    BigDecimal number{{mantissa % 1000000000u, mantissa / 1000000000u}, mantissa >= 1000000000u ? 2 : 1};
    int shift = 0;
    for (int i = 0; i < exponent2; ++i) MultiplySmall(number, 2);
    for (int i = 0; i < -exponent2; ++i) MultiplySmall(number, 5);
    if (exponent2 < 0) shift = -exponent2;
    std::string digits = Digits(number);

    // Decimal exponent of the leading digit, then seven digits rounded with
    // halves away from zero: the eighth digit alone decides.
    int decimalExponent = static_cast<int>(digits.size()) - 1 - shift;
    digits.append(8, '0');
    bool roundUp = digits[7] >= '5';
    digits.resize(7);
    if (roundUp) {
      int i = 6;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i < 0) {
        digits.insert(digits.begin(), '1');
        digits.resize(7);
        ++decimalExponent;
      } else {
        ++digits[i];
      }
    }

    std::string body;
    if (decimalExponent >= -4 && decimalExponent <= 6) {
      if (decimalExponent >= 0) {
        body = digits.substr(0, decimalExponent + 1) + "." + digits.substr(decimalExponent + 1);
      } else {
        body = "0." + std::string(-decimalExponent - 1, '0') + digits;
      }
      while (body.back() == '0') body.pop_back();
      if (body.back() == '.') body.pop_back();
    } else {
      std::string fraction = digits.substr(1);
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      body = digits.substr(0, 1);
      if (!fraction.empty()) body += "." + fraction;
      int magnitude = decimalExponent < 0 ? -decimalExponent : decimalExponent;
      body += decimalExponent < 0 ? "e-" : "e+";
      body += static_cast<char>('0' + magnitude / 100);
      body += static_cast<char>('0' + magnitude / 10 % 10);
      body += static_cast<char>('0' + magnitude % 10);
    }
    text += body;
  }
  std::memcpy(out, text.data(), text.size());
  return static_cast<int>(text.size());
}
