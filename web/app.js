// The page: each file chosen or dropped gets a section, in the order chosen,
// with the base name it will convert under; "Convert" hands it to the
// converter's worker with the options' words, and the section then shows
// its progress, then its report line, warnings, picture and downloads, or
// why it failed.
"use strict";

(() => {
  const list = document.getElementById("observations");
  const chooser = document.getElementById("chooser");
  const dropZone = document.getElementById("drop-zone");
  const zipButton = document.getElementById("zip");
  const zipStatus = document.getElementById("zip-status");
  const convertAll = document.getElementById("convert-all");
  const convertAllStatus = document.getElementById("convert-all-status");
  const announcer = document.getElementById("announcer");
  const sigmf = document.getElementById("sigmf");
  const iq16 = document.getElementById("iq16");
  const frequency = document.getElementById("frequency");
  document.getElementById("rate").textContent = kRateText;
  document.getElementById("sample-count").textContent = String(kSampleCount);

  // The worker from converterWorker's text (converter.js): a page opened
  // from disk may not fetch a worker script, but may start one from a Blob.
  const workerSource = new Blob(["(" + converterWorker.toString() + ")();"], {type: "text/javascript"});
  const worker = new Worker(URL.createObjectURL(workerSource));

  // id -> {section, file, base field, state, files, folder, urls, started}
  const observations = new Map();
  let nextId = 1;
  let nextFieldId = 1;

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

  function announce(text) {
    // A change of the text is what a screen reader reads out.
    announcer.textContent = "";
    requestAnimationFrame(() => { announcer.textContent = text; });
  }

  // The options as the command line's words, before the name.
  function optionWords() {
    const words = [];
    if (sigmf.checked) words.push("--sigmf");
    if (iq16.checked) words.push("--iq16");
    const hz = frequency.value.trim();
    if (hz !== "") words.push("--frequency", hz);
    return words;
  }

  function optionsAsked() {
    return {sigmf: sigmf.checked, iq16: iq16.checked};
  }

  function setState(observation, state) {
    observation.state = state;
    observation.section.dataset.state = state;
    updateActions();
  }

  function updateActions() {
    let waiting = 0, converted = 0;
    for (const observation of observations.values()) {
      if (observation.state === "named") ++waiting;
      if (observation.files !== null) ++converted;
    }
    convertAll.disabled = waiting === 0;
    convertAllStatus.textContent = waiting === 0 ? (observations.size === 0 ? "no file chosen yet" : "none waiting")
                                                 : `${waiting} waiting`;
    if (zipStatus.dataset.busy === undefined) {
      zipButton.disabled = converted === 0;
      if (converted === 0) zipStatus.textContent = "waits for a converted observation";
      else if (zipStatus.querySelector("a") === null) zipStatus.textContent = `${converted} converted`;
    }
  }

  // The first word of the text (the header's date, as a rule), for a name
  // too short to give a base name. Fields are parted by blanks, tabs or
  // commas.
  async function headerWordOf(file) {
    try {
      const head = await file.slice(0, 64).text();
      const word = /^[\s,]*([^\s,]+)/.exec(head);
      return word === null ? undefined : word[1];
    } catch (error) {
      return undefined;
    }
  }

  async function addObservation(file) {
    const id = nextId++;
    const fieldId = "base-" + nextFieldId++;
    const section = element("section", "observation");
    section.dataset.id = String(id);
    section.dataset.file = file.name;
    // The size read now: the browser then holds the file to it, and a file
    // changed or removed before it converts fails rather than reads short.
    const heading = element("h2", "", file.name);
    heading.append(element("span", "size", " " + formatBytes(file.size)));
    const form = element("form", "naming");
    const label = element("label", "", "base name");
    label.htmlFor = fieldId;
    const field = element("input", "base");
    field.id = fieldId;
    field.type = "text";
    field.autocomplete = "off";
    field.spellcheck = false;
    field.setAttribute("aria-describedby", fieldId + "-note");
    const convertButton = element("button", "convert", "Convert");
    convertButton.type = "submit";
    const removeButton = element("button", "remove", "Remove");
    removeButton.type = "button";
    removeButton.setAttribute("aria-label", "Remove " + file.name);
    form.append(label, " ", field, " ", convertButton, " ", removeButton);
    const note = element("p", "name-note");
    note.id = fieldId + "-note";
    const status = element("p", "status", "reading the name");
    const results = element("div", "results");
    section.append(heading, form, note, status, results);
    list.append(section);
    const observation = {id, section, file, field, note, status, results, convertButton, state: "named",
                         files: null, folder: null, urls: [], started: 0, bar: null};
    observations.set(id, observation);
    setState(observation, "naming");
    worker.postMessage({type: "read-ahead", id, file});

    form.addEventListener("submit", (event) => {
      event.preventDefault();
      startConversion(observation);
    });
    field.addEventListener("input", () => checkName(observation));
    removeButton.addEventListener("click", () => removeObservation(observation));

    const headerWord = Array.from(file.name.replace(/\.txt$/i, "")).length < kBaseLength
      ? await headerWordOf(file) : undefined;
    const proposal = proposeBaseName(file.name, headerWord);
    field.value = proposal.base;
    observation.proposalNote = proposal.note;
    if (observations.has(id)) {
      checkName(observation);
      setState(observation, "named");
    }
  }

  // The field's base name, or null with the reason shown.
  function checkName(observation) {
    const problem = baseNameProblem(observation.field.value);
    observation.field.setAttribute("aria-invalid", problem === null ? "false" : "true");
    observation.note.textContent = problem !== null ? problem : (observation.proposalNote || "");
    observation.note.classList.toggle("problem", problem !== null);
    observation.convertButton.disabled = problem !== null || observation.state === "converting" ||
                                         observation.state === "queued";
    if (observation.state === "named" || observation.state === "naming") {
      observation.status.textContent = problem !== null ? "waiting for a base name" : "ready to convert";
    }
    return problem === null ? observation.field.value : null;
  }

  function choose(files) {
    for (const file of files) addObservation(file);
  }

  function startConversion(observation) {
    const base = checkName(observation);
    if (base === null || observation.state === "queued" || observation.state === "converting") return;
    clearResults(observation);
    const bar = element("progress");
    bar.max = 1;
    bar.value = 0;
    bar.setAttribute("aria-label", "progress of " + observation.file.name);
    observation.status.before(bar);
    observation.bar = bar;
    observation.base = base;
    observation.options = optionsAsked();
    observation.status.textContent = "waiting for the conversion before it";
    observation.started = performance.now();
    observation.convertButton.disabled = true;
    observation.field.readOnly = true;
    setState(observation, "queued");
    worker.postMessage({type: "convert", id: observation.id, file: observation.file, base, options: optionWords()});
  }

  function clearResults(observation) {
    for (const url of observation.urls) URL.revokeObjectURL(url);
    observation.urls = [];
    observation.files = null;
    observation.results.replaceChildren();
    observation.section.removeAttribute("data-picture");
  }

  function removeObservation(observation) {
    clearResults(observation);
    worker.postMessage({type: "forget", id: observation.id});
    observations.delete(observation.id);
    const next = observation.section.nextElementSibling || observation.section.previousElementSibling;
    observation.section.remove();
    updateActions();
    announce(`${observation.file.name} removed`);
    (next !== null ? next.querySelector("input.base") : chooser).focus();
  }

  function showProgress(observation, message) {
    const {status, bar} = observation;
    if (observation.state !== "converting") setState(observation, "converting");
    // The text's reading is most of the work; the steps after it share the rest.
    if (message.step === "reading") {
      bar.value = message.size > 0 ? 0.85 * message.read / message.size : 0;
      status.textContent = `reading the text: ${formatBytes(message.read)} of ${formatBytes(message.size)}`;
    } else if (message.step === "transforming") {
      bar.value = 0.88;
      status.textContent = "transforming";
    } else {
      bar.value = 0.94;
      status.textContent = "writing " + outputsText(observation.options);
    }
  }

  // The worker hands some outputs over as their bytes: their Blobs are made
  // here, meanwhile the worker makes the others.
  function takeParts(observation, message) {
    observation.blobs = new Map(message.files.map((file) => [file.name, new Blob(file.parts)]));
  }

  // The name a download gets: the output's own when it names the
  // observation, else the base name and a hyphen before it.
  function downloadName(base, name) {
    return name.startsWith(base) ? name : `${base}-${name}`;
  }

  function finish(observation) {
    observation.bar.remove();
    observation.bar = null;
    observation.field.readOnly = false;
    observation.convertButton.textContent = "Convert again";
  }

  function showDone(observation, message) {
    const {section, status, results, base} = observation;
    for (const file of message.files) {
      if (file.blob === undefined) file.blob = observation.blobs.get(file.name);
    }
    observation.blobs = null;
    const took = performance.now() - observation.started;
    finish(observation);
    observation.files = message.files;
    observation.folder = base;
    status.textContent = `converted in ${(took / 1000).toFixed(2)} s`;
    const report = element("pre", "report", message.report);
    report.setAttribute("aria-label", "report line");
    results.append(report);
    for (const warning of message.warnings) results.append(element("p", "warning", warning));
    const downloads = element("ul", "downloads");
    downloads.setAttribute("aria-label", "downloads of " + base);
    for (const file of message.files) {
      const item = element("li");
      const link = element("a", "", file.name);
      const url = URL.createObjectURL(file.blob);
      observation.urls.push(url);
      link.href = url;
      link.download = downloadName(base, file.name);
      if (link.download !== file.name) link.title = "saved as " + link.download;
      item.append(link, element("span", "size", " " + formatBytes(file.blob.size)));
      downloads.append(item);
    }
    results.append(downloads, element("div", "picture"));
    section.dataset.ms = took.toFixed(1);
    // Where the time went: the text read ahead, the module's run, the
    // outputs made Blobs in the worker (its clock, in ms), then the page.
    const t = message.timing;
    section.dataset.steps = [t.read - t.start, t.run - t.read, t.outputs - t.run].map((v) => v.toFixed(1)).join(" ");
    setState(observation, "done");
    checkName(observation);
    announce(`${observation.file.name} converted` + (message.warnings.length > 0 ? ", with a warning" : ""));
  }

  function showFailure(observation, message) {
    const {status, results} = observation;
    finish(observation);
    status.textContent = "the conversion failed:";
    results.append(element("pre", "message", message.message));
    setState(observation, "failed");
    checkName(observation);
    announce(`${observation.file.name} failed: ${message.message}`);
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
    if (observation === undefined) return;  // removed meanwhile
    if (message.type === "progress") showProgress(observation, message);
    else if (message.type === "parts") takeParts(observation, message);
    else if (message.type === "done") showDone(observation, message);
    else if (message.type === "failed") showFailure(observation, message);
    else if (message.type === "picture" && observation.files !== null) {
      showPicture(observation.results.querySelector(".picture"), message, observation.base);
      observation.section.dataset.picture = "drawn";
    }
  };

  convertAll.addEventListener("click", () => {
    for (const observation of observations.values()) {
      if (observation.state === "named") startConversion(observation);
    }
  });

  // The zip: one folder per observation, named by its base name (a second
  // observation of the same name gets " (2)" and so on), with the console
  // program's names inside.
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
    zipStatus.dataset.busy = "";
    zipStatus.textContent = "making the zip file";
    worker.postMessage({type: "zip", id: 0, folders});
  });

  function finishZip(message) {
    delete zipStatus.dataset.busy;
    updateActions();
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
  updateActions();
})();
