/*
 * Takes an output from its write function to a file standing under its name: begin, write,
 * complete, place, with the first error ending the chain. The recording and dump functions fill an
 * OutputWork with pointers to the caller's data and pass it on, choosing either the full write or
 * the one that stops once the file is placed.
 */
#include "output/output_files.h"

#include <cerrno>
#include <memory>
#include <new>

#include "output/recording.h"
#include "output/sample_dump.h"
#include "system/output_file_internal.h"

int PlaceOutputFileOf(const char* name, OutputWrite write, const OutputWork& work, OutputFile& file) {
  int error = BeginOutputFile(file, name);
  if (error == 0) error = write(file.channel, work);
  if (error == 0) error = CompleteOutputFile(file);
  if (error == 0) error = PlaceOutputFile(file);
  // A failure of any step ends here, a failed begin included, and the caller gets that first
  // error.
  if (error != 0) AbandonOutputFile(file);
  return error;
}

int WriteOutputFile(const char* name, OutputWrite write, const OutputWork& work) {
  // On the heap: the file's buffer is large.
  std::unique_ptr<OutputFile> file(new (std::nothrow) OutputFile);
  if (!file) return ENOMEM;
  const int error = PlaceOutputFileOf(name, write, work, *file);
  // An error from the removal is returned although the new file already stands under its name.
  return error != 0 ? error : RemoveReplacedFile(*file);
}

int WriteRecordingFile(const char* name, const ComplexBuffer& buffer, OutputChannel& console) {
  OutputWork work;
  work.signal = &buffer;
  work.console = &console;
  return WriteOutputFile(name, WriteRecording, work);
}

int PlaceRecordingFile(const char* name, const ComplexBuffer& buffer, OutputChannel& console, OutputFile& file) {
  OutputWork work;
  work.signal = &buffer;
  work.console = &console;
  return PlaceOutputFileOf(name, WriteRecording, work, file);
}

int WriteSampleDumpFile(const char* name, const ComplexBuffer& buffer, void* scratch, size_t scratchBytes,
                        unsigned workers) {
  OutputWork work;
  work.signal = &buffer;
  work.memory = {static_cast<unsigned char*>(scratch), scratchBytes};
  work.workers = workers;
  return WriteOutputFile(name, WriteSampleDump, work);
}
