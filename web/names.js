// The base name the page proposes for a chosen file, and why.
"use strict";

const kBaseLength = 8;
// The command line's base name for a name too short to give one.
const kDefaultBaseName = "08161726";

// The command line's rule on a command text: its first 8 characters after
// the leading blanks, when a character other than a blank comes at or
// after the eighth; else null (the console program then reads 08161726.txt).
// A character is a Unicode code point, as a UTF-8 sequence is one on the
// command line.
function ruleBaseName(commandText) {
  const characters = Array.from(commandText.replace(/^ +/, ""));
  if (characters.length < kBaseLength || characters.slice(kBaseLength - 1).every((c) => c === " ")) return null;
  return characters.slice(0, kBaseLength).join("");
}

// Why a base name typed in cannot be used, or null: the page runs
// `spectrum2iq BASE`, which must read BASE.txt.
function baseNameProblem(base) {
  const characters = Array.from(base);
  if (characters.length !== kBaseLength) {
    return `A base name is ${kBaseLength} characters; this one has ${characters.length}.`;
  }
  if (characters[0] === " " || characters[kBaseLength - 1] === " ") {
    return "A base name neither begins nor ends with a blank.";
  }
  if (/[/\\\u0000-\u001f\u007f]/.test(base)) return "A base name holds no / or \\ and no control character.";
  return null;
}

// {base, note}: the base name the page will use for a file of this name,
// and a sentence when the console program would not read the file under
// its name (note null when it would). `headerWord` is the first word of the
// text, whose date makes a base name for a name too short to have one.
function proposeBaseName(fileName, headerWord) {
  const lowerEnding = fileName.endsWith(".txt");
  const anyEnding = /\.txt$/i.test(fileName);
  const stem = anyEnding ? fileName.slice(0, -4) : fileName;
  const copy = /^(.*) \((\d+)\)$/.exec(stem);
  const ruled = ruleBaseName(lowerEnding ? stem : fileName);
  if (ruled !== null && ruled + ".txt" === fileName && baseNameProblem(ruled) === null) {
    return {base: ruled, note: null};
  }
  const stemBase = ruleBaseName(copy !== null ? copy[1] : stem);
  if (stemBase === null || baseNameProblem(stemBase) !== null) {
    const fromHeader = headerWord !== undefined && baseNameProblem(headerWord) === null;
    const base = fromHeader ? headerWord : kDefaultBaseName;
    const why = Array.from(stem).length < kBaseLength
      ? `The name ${fileName} is shorter than a base name (${kBaseLength} characters)`
      : `The first ${kBaseLength} characters of ${fileName} make no base name`;
    return {base, note: `${why}: proposed ${base}, ` +
            (fromHeader ? "the first word of its header." : "the console program's name for such a file.")};
  }
  if (copy !== null) {
    return {base: stemBase, note: `${fileName} looks like a browser's copy of ${copy[1]}.txt: proposed ${stemBase}.`};
  }
  if (!lowerEnding && anyEnding) {
    return {base: stemBase, note: `The console program reads ${stemBase}.txt, in lower case: proposed ${stemBase}.`};
  }
  return {base: stemBase, note: `The base name is the first ${kBaseLength} characters of the name: ` +
          `proposed ${stemBase}, as the console program would read ${stemBase}.txt.`};
}
