// Texts that tests generate: random number texts, drawn piece by piece
// from a seeded engine (the same seed always gives the same texts), and a
// whole observation of varied values.
#pragma once

#include <random>
#include <string>

// A draw from 0 to n - 1 (n > 0).
int Pick(std::mt19937_64& random, int n);

// Appends `count` decimal digits: each, one time in `oneIn`, one of the
// characters of `edges` ("0"; "09" for 0 or 9 alike), else any digit.
void AppendRandomDigits(std::mt19937_64& random, std::string& text, int count, int oneIn, const char* edges);

// Appends an exponent letter, any of those the readers take: E, e, D, d.
void AppendExponentLetter(std::mt19937_64& random, std::string& text);

// The header line and 262144 pairs of varied values ("%.6g %.5g" on CR LF
// lines): a full spectrum, text for many import chunks. Made once.
const std::string& VariedSpectrumText();
