// One run's folder, the files the module's calls reach (host_web.cpp): the
// chosen text under the name the run reads, and the outputs it creates, each
// an output store (output_store.js). Descriptor 1 is the console.
"use strict";

const kProgressEvery = 1 << 20;  // bytes of text between two progress messages

const run = {
  id: 0,
  text: null,          // {name, file}
  files: new Map(),    // name -> {file, prefetched} (the text) or an output store
  handles: new Map(),  // handle -> {name, entry, position}
  nextHandle: 3,
  console: null,
  reported: 0,         // text bytes read at the last progress message
  step: "",
  post: null,          // (message) => void: the run's progress to the page
};

// Empties the folder and puts the text in it under `name`.
function startRun(id, name, file, prefetched, post) {
  run.id = id;
  run.text = {name, file};
  run.files = new Map([[name, {file, prefetched}]]);
  run.handles = new Map();
  run.nextHandle = 3;
  run.console = Output();
  run.reported = 0;
  run.step = "reading";
  run.post = post;
}

function setStep(step) {
  if (run.step === step) return;
  run.step = step;
  run.post({type: "progress", step, read: run.text.file.size, size: run.text.file.size});
}

// What the module calls. `failures` (the negated errno values for a name
// not found, a name taken, a text the browser could not read and a handle
// not open) is set by the module as it starts.
const host = {
  failures: null,
  open(name) {
    const entry = run.files.get(name);
    if (entry === undefined) return host.failures.notFound;
    const handle = run.nextHandle++;
    run.handles.set(handle, {name, entry, position: 0});
    return handle;
  },
  size(handle) {
    const open = run.handles.get(handle);
    if (open === undefined) return host.failures.badHandle;
    return open.entry.file !== undefined ? open.entry.file.size : open.entry.size;
  },
  // A count or a failure code, or for the text a promise of either while
  // its bytes are on their way.
  read(handle, target, offset) {
    const open = run.handles.get(handle);
    if (open === undefined) return host.failures.badHandle;
    const at = offset < 0 ? open.position : offset;
    const isText = open.entry.file !== undefined;
    const counted = (got) => {
      if (got > 0) {
        if (offset < 0) open.position += got;
        if (isText && at + got - run.reported >= kProgressEvery) {
          run.reported = at + got;
          run.post({type: "progress", step: "reading", read: run.reported, size: open.entry.file.size});
        }
      }
      return got;
    };
    const got = isText ? readText(open.entry, at, target) : readOutput(open.entry, at, target);
    return typeof got === "number" ? counted(got) : got.then(counted);
  },
  create(name) {
    if (run.files.has(name)) return host.failures.exists;
    const output = Output();
    run.files.set(name, output);
    const fd = run.nextHandle++;
    run.handles.set(fd, {name, entry: output, position: 0});
    if (run.step === "transforming") setStep("writing");
    return fd;
  },
  write(fd, first, second) {
    const output = fd === 1 ? run.console : (run.handles.get(fd) || {}).entry;
    if (output === undefined || output.file !== undefined) return host.failures.badHandle;
    append(output, first);
    append(output, second);
    return 0;
  },
  close(handle) {
    const open = run.handles.get(handle);
    run.handles.delete(handle);
    // The text is closed once the import has read it all.
    if (open !== undefined && open.entry === run.files.get(run.text.name) && run.step === "reading") {
      setStep("transforming");
    }
  },
  rename(from, to) {
    const entry = run.files.get(from);
    if (entry === undefined) return host.failures.notFound;
    run.files.delete(from);
    run.files.set(to, entry);
    return 0;
  },
  remove(name) {
    return run.files.delete(name) ? 0 : host.failures.notFound;
  },
};

// The outputs the run left, in the order of kOutputs, the console's bytes
// last as console.out. Empties the folder.
function takeOutputs(base) {
  const files = [];
  for (const [name, entry] of run.files) {
    if (entry.file === undefined) files.push({name, entry});
  }
  files.push({name: "console.out", entry: run.console});
  files.sort((a, b) => outputIndex(a.name, base) - outputIndex(b.name, base));
  run.files = new Map();
  run.handles = new Map();
  return files;
}
