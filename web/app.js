// The page: files chosen or dropped go to the converter's worker one after
// another; each gets a section with its progress, then its report line,
// picture and downloads, or the console program's message.
"use strict";

(() => {
  const list = document.getElementById("observations");
  const chooser = document.getElementById("chooser");
  const dropZone = document.getElementById("drop-zone");
  const zipButton = document.getElementById("zip");
  const zipStatus = document.getElementById("zip-status");

  // The worker from converterWorker's text (converter.js): a page opened
  // from disk may not fetch a worker script, but may start one from a Blob.
  const workerSource = new Blob(["(" + converterWorker.toString() + ")();"], {type: "text/javascript"});
  const worker = new Worker(URL.createObjectURL(workerSource));

  const observations = new Map();  // id -> {section, parts, started, files, folder}
  let nextId = 1;

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function formatBytes(count) {
    if (count < 1024) return count + " bytes";
    if (count < 1 << 20) return (count / 1024).toFixed(1) + " KiB";
    if (count < 1 << 30) return (count / 1048576).toFixed(1) + " MiB";
    return (count / 1073741824).toFixed(2) + " GiB";
  }

  function addObservation(file) {
    const id = nextId++;
    const section = element("section", "observation");
    section.dataset.state = "waiting";
    section.dataset.id = String(id);
    section.dataset.file = file.name;
    const heading = element("h2", "", file.name);
    const status = element("p", "status", "waiting for the conversion before it");
    const bar = element("progress");
    bar.max = 1;
    bar.value = 0;
    section.append(heading, bar, status);
    list.prepend(section);
    observations.set(id, {section, status, bar, started: performance.now(), files: null, name: file.name});
    worker.postMessage({type: "convert", id, file});
  }

  function choose(files) {
    for (const file of files) addObservation(file);
  }

  const kStepText = {
    reading: "reading the text",
    transforming: "transforming",
    writing: "writing the recording, fft.dat and out.txt",
  };

  function showProgress(observation, message) {
    const {section, status, bar} = observation;
    section.dataset.state = "converting";
    // The text's reading is most of the work; the steps after it share the rest.
    if (message.step === "reading") {
      bar.value = message.size > 0 ? 0.85 * message.read / message.size : 0;
      status.textContent = `reading the text: ${formatBytes(message.read)} of ${formatBytes(message.size)}`;
    } else {
      bar.value = message.step === "transforming" ? 0.88 : 0.94;
      status.textContent = kStepText[message.step] || message.step;
    }
  }

  // The worker hands some outputs over as their bytes: their Blobs are made
  // here, meanwhile the worker makes the others.
  function takeParts(observation, message) {
    observation.blobs = new Map(message.files.map((file) => [file.name, new Blob(file.parts)]));
  }

  function showDone(observation, message) {
    const {section, status, bar} = observation;
    for (const file of message.files) {
      if (file.blob === undefined) file.blob = observation.blobs.get(file.name);
    }
    observation.blobs = null;
    const took = performance.now() - observation.started;
    bar.remove();
    observation.files = message.files;
    observation.folder = message.files.find((f) => f.name.endsWith(".wav")).name.slice(0, -4);
    status.textContent = `converted in ${(took / 1000).toFixed(2)} s`;
    const report = element("pre", "report", message.report);
    const downloads = element("ul", "downloads");
    for (const file of message.files) {
      const item = element("li");
      const link = element("a", "", file.name);
      link.href = URL.createObjectURL(file.blob);
      link.download = file.name;
      item.append(link, element("span", "size", " " + formatBytes(file.blob.size)));
      downloads.append(item);
    }
    const picture = element("div", "picture");
    section.append(report, downloads, picture);
    section.dataset.ms = took.toFixed(1);
    section.dataset.state = "done";
    zipButton.disabled = false;
  }

  function showFailure(observation, message) {
    const {section, status, bar} = observation;
    bar.remove();
    status.textContent = "the conversion failed:";
    section.append(element("pre", "message", message.message));
    section.dataset.state = "failed";
  }

  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === "ready") {
      document.body.dataset.converter = "ready";
      return;
    }
    if (message.type === "zip") {
      finishZip(message);
      return;
    }
    const observation = observations.get(message.id);
    if (observation === undefined) return;
    if (message.type === "progress") showProgress(observation, message);
    else if (message.type === "parts") takeParts(observation, message);
    else if (message.type === "done") showDone(observation, message);
    else if (message.type === "failed") showFailure(observation, message);
    else if (message.type === "picture") {
      drawPicture(observation.section.querySelector(".picture"), message, observation.folder);
      observation.section.dataset.picture = "drawn";
    }
  };

  // The zip: one folder per observation, named by its base name (a second
  // observation of the same name gets " (2)" and so on).
  let zipUrl = null;
  zipButton.addEventListener("click", () => {
    const folders = [];
    const taken = new Map();
    for (const observation of observations.values()) {
      if (observation.files === null) continue;
      const count = (taken.get(observation.folder) || 0) + 1;
      taken.set(observation.folder, count);
      const name = count === 1 ? observation.folder : `${observation.folder} (${count})`;
      folders.push({name, files: observation.files});
    }
    zipButton.disabled = true;
    zipStatus.textContent = "making the zip file";
    worker.postMessage({type: "zip", id: 0, folders});
  });

  function finishZip(message) {
    zipButton.disabled = false;
    zipStatus.textContent = "";
    if (message.error) {
      zipStatus.textContent = message.error;
      return;
    }
    if (zipUrl !== null) URL.revokeObjectURL(zipUrl);
    zipUrl = URL.createObjectURL(message.blob);
    const link = element("a", "", "observations.zip");
    link.id = "zip-link";
    link.href = zipUrl;
    link.download = "observations.zip";
    zipStatus.replaceChildren(link, element("span", "size", " " + formatBytes(message.blob.size)));
    link.click();
  }

  chooser.addEventListener("change", () => {
    choose(chooser.files);
    chooser.value = "";
  });
  for (const type of ["dragenter", "dragover"]) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      dropZone.classList.add("active");
    });
  }
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) dropZone.classList.remove("active");
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    dropZone.classList.remove("active");
    choose(event.dataTransfer.files);
  });
})();
