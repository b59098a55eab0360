// The WAVE recording: a 132-byte WAVE_FORMAT_EXTENSIBLE header (chunks
// "fmt ", "fact", "inf1", "data") followed by the buffer's 2N binary32
// elements, two channels per frame, bit patterns unchanged.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "system/output_file.h"
#include "textio/print.h"

constexpr size_t kRecordingHeaderCapacity = 256;

// Header bytes other than the padded info text.
constexpr size_t kRecordingHeaderFixedSize = 88;

// The longest info text a header can carry once padded.
constexpr size_t kInfoTextCapacity = kRecordingHeaderCapacity - kRecordingHeaderFixedSize;

// Every byte ahead of the samples.
struct RecordingHeader {
  unsigned char bytes[kRecordingHeaderCapacity];
  size_t length = 0;
};

// Builds the header from the program's constants, echoing the info chunk and
// then the whole header to console, each followed by "*" and CR LF.
RecordingHeader BuildRecordingHeader(OutputChannel& console);

// Builds a header around an arbitrary info text of `length` bytes (any byte
// values): the text is padded with zero bytes to K, the next multiple of
// four, and the header is 88 + K bytes. Echoes as BuildRecordingHeader does.
// A text that would not fit once padded gives an empty header and no echo.
RecordingHeader AssembleRecordingHeader(const void* infoText, size_t length,
                                        OutputChannel& console);

// Writes the recording to name (through a new file put in its place when
// complete, system/output_file.h). Returns 0 or the errno of the failure; the console echoes
// happen in either case once the file has been created, and not at all when
// it cannot be. On failure an earlier file of that name is left as it was.
[[nodiscard]] int WriteRecording(const char* name, const ComplexBuffer& buffer,
                                 OutputChannel& console);

// Writes the recording completely into a new file for `name`, completed
// (CompleteOutputFile), for PlaceOutputFile or PlaceOutputFiles to put in
// place. On failure nothing is left of it.
[[nodiscard]] int CompleteRecording(const char* name, const ComplexBuffer& buffer,
                                    OutputChannel& console, OutputFile& file);

// WriteRecording but for removing the earlier file: once this returns 0 the
// recording stands under its name, and the file it replaced, if any, waits
// in `file` for RemoveReplacedFile (textio/output_file.h).
[[nodiscard]] int PlaceRecording(const char* name, const ComplexBuffer& buffer,
                                 OutputChannel& console, OutputFile& file);
