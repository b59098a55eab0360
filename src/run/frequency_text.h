// The centre frequency as the command line gives it.
#pragma once

// Reads text as a frequency in hertz: a decimal number, digits with at most
// one point among or around them ("137500000", "137.5e6", ".5", "5."), and
// an optional exponent ("e" or "E", a sign, digits), nothing before or
// after it. The value is the nearest double. True, with hz set, when the
// text is such a number and its value is positive and finite: "abc", "-1",
// "0", "nan", "inf", "1e400", "1e-400", " 5", "0x10" and the empty text are
// refused.
bool ReadFrequencyText(const char* text, double& hz);
