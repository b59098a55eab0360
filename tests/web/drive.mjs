// Drives the web page in headless Chromium and Firefox ESR as a person
// would: chooses each case's text file through the file input, checks the
// base name the page proposes, sets the options, converts, and compares
// every download with the native converter's run of the same case; then
// the page's own behaviour: names it proposes and why, a failure named by
// the file chosen, warnings, files in the order chosen, removing one, the
// zip, a phone's width, the keyboard, and axe-core's accessibility rules.
//   node drive.mjs PAGE-DIR PLAN.json WORK-DIR
// PLAN.json (scripts/web-check.sh): {engines, cases, names, example, big,
// smallBesideBig, chosenTogether, empty, vanishing, large, screenshots}.
// A case is {name, file, base, options, expected, note, typed}: file is the
// text to choose, base the name the page must propose (note: whether it
// must say why), typed a base name to type instead, options the command
// line's words, expected the folder of the native run. Writes downloads
// under WORK-DIR, WORK-DIR/zip-plan.json for the zip's check and
// WORK-DIR/times.json. Prints one line per check; exits with 1 when any
// fails.
import {execFileSync} from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {createRequire} from "node:module";
import puppeteer from "puppeteer-core";

const [pageArgument, planPath, workArgument] = process.argv.slice(2);
const pageDir = path.resolve(pageArgument);
const workDir = path.resolve(workArgument);
const plan = JSON.parse(fs.readFileSync(planPath, "utf8"));
const axeSource = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const problems = [];
let engine = "";
const note = (line) => console.log(`${engine}: ${line}`);
const fail = (line) => {
  problems.push(`${engine}: ${line}`);
  console.log(`FAILED: ${engine}: ${line}`);
};
const times = {};

// The page's static files, as any web server would serve them.
const kTypes = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
                ".png": "image/png"};
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, "http://host").pathname).replace(/^\/+/, "") || "index.html";
  const file = path.join(pageDir, path.normalize(name));
  if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, {"Content-Type": kTypes[path.extname(file)] || "application/octet-stream"});
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// The native run's outputs in a case's folder, and their SHA-256.
const kOutputPattern = /^(console\.out|fft\.dat|out\.txt|.*\.wav|.*\.sigmf-data|.*\.sigmf-meta)$/;
const digests = new Map();
function nativeOutputs(expected) {
  return fs.readdirSync(expected).filter((f) => kOutputPattern.test(f)).sort();
}
function digestOf(file) {
  if (!digests.has(file)) digests.set(file, crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex"));
  return digests.get(file);
}

// The native converter's time on the text, on one core, in a folder of
// its own (plan.native: the binary), in ms.
function nativeMs(text) {
  const folder = path.join(workDir, "native-timing");
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder, {recursive: true});
  fs.linkSync(text, path.join(folder, "20150816.txt"));  // the converter only reads it
  const started = process.hrtime.bigint();
  execFileSync("taskset", ["-c", "0", plan.native, "20150816"], {cwd: folder, stdio: ["ignore", "ignore", "inherit"]});
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  fs.rmSync(folder, {recursive: true, force: true});
  return ms;
}

// The warnings the page owes a case, from the native run: one for a text
// without a pair after its header (fft.dat empty), one for a header without
// a real date (the report's first 10 characters).
function expectedWarnings(expected) {
  const noNumber = fs.statSync(path.join(expected, "fft.dat")).size === 0 ? 1 : 0;
  const date = /^(\d{4})-(\d{2})-(\d{2}) /.exec(fs.readFileSync(path.join(expected, "console.out"), "latin1"));
  const real = date !== null && (() => {
    const [year, month, day] = date.slice(1).map(Number);
    const moment = new Date(Date.UTC(year, month - 1, day));
    return year > 0 && moment.getUTCMonth() === month - 1 && moment.getUTCDate() === day;
  })();
  return noNumber + (real ? 0 : 1);
}

async function launch(name, downloads) {
  if (name === "firefox") {
    return puppeteer.launch({
      browser: "firefox", executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr", headless: true,
      extraPrefsFirefox: {
        "browser.download.dir": downloads, "browser.download.folderList": 2, "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.helperApps.neverAsk.saveToDisk": "application/zip,application/octet-stream",
      },
    });
  }
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []), "--disable-gpu"],
  });
}

// One open page and what the checks do with it.
class Session {
  constructor(browser) {
    this.browser = browser;
    this.errors = [];
  }

  async open(url, viewport = {width: 1000, height: 900}) {
    this.page = await this.browser.newPage();
    await this.page.setViewport(viewport);
    this.page.on("pageerror", (error) => this.errors.push(String(error)));
    this.page.on("console", (message) => {
      if (message.type() === "error") this.errors.push(message.text());
    });
    await this.page.goto(url);
    await this.page.waitForSelector("body[data-converter=ready]", {timeout: 60000});
    this.chooser = await this.page.$("#chooser");
    this.chosen = 0;
    return this;
  }

  async close() {
    if (this.errors.length > 0) fail("errors in the page: " + this.errors.join("; "));
    await this.page.close();
  }

  // Chooses the files at once; returns their sections' ids once each
  // shows its base name.
  async choose(...files) {
    await this.chooser.uploadFile(...files);
    const ids = files.map(() => ++this.chosen);
    for (const id of ids) await this.waitFor(id, ["named"]);
    return ids;
  }

  section(id) {
    return `section[data-id="${id}"]`;
  }

  async waitFor(id, states, timeout = 120000) {
    const selector = states.map((s) => `${this.section(id)}[data-state=${s}]`).join(", ");
    await this.page.waitForSelector(selector, {timeout});
    return this.page.$eval(this.section(id), (s) => s.dataset.state);
  }

  // The checkboxes and the field set as the words ask.
  async setOptions(words) {
    await this.page.evaluate((words) => {
      const set = (id, value) => {
        const node = document.getElementById(id);
        if (node === null) return;
        if (node.type === "checkbox") node.checked = value;
        else node.value = value;
      };
      set("sigmf", words.includes("--sigmf"));
      set("iq16", words.includes("--iq16"));
      const at = words.findIndex((w) => w === "--frequency" || w.startsWith("--frequency="));
      set("frequency", at < 0 ? "" : words[at].includes("=") ? words[at].split("=")[1] : words[at + 1]);
    }, words);
  }

  async naming(id) {
    return this.page.$eval(this.section(id), (s) => ({
      base: s.querySelector("input.base").value, note: s.querySelector(".name-note").textContent}));
  }

  // Converts with the section's Convert button, or by Enter in its field.
  async convert(id, how = "click") {
    if (how === "enter") {
      await this.page.focus(`${this.section(id)} input.base`);
      await this.page.keyboard.press("Enter");
    } else {
      await this.page.$eval(`${this.section(id)} button.convert`, (b) => b.click());
    }
    return this.waitFor(id, ["done", "failed"]);
  }

  async result(id) {
    return this.page.$eval(this.section(id), (s) => ({
      state: s.dataset.state,
      message: (s.querySelector(".message") || {}).textContent,
      warnings: [...s.querySelectorAll(".warning")].map((w) => w.textContent),
      links: [...s.querySelectorAll("a[download]")].map((a) => ({text: a.textContent, download: a.download})),
      ms: Number(s.dataset.ms),
    }));
  }

  // Each download's SHA-256, from its Blob URL, in the page.
  async linkDigests(id) {
    return this.page.$eval(this.section(id), async (s) => {
      const digests = {};
      for (const a of s.querySelectorAll("a[download]")) {
        const bytes = await (await fetch(a.href)).arrayBuffer();
        digests[a.textContent] = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
            .map((b) => b.toString(16).padStart(2, "0")).join("");
      }
      return digests;
    });
  }
}

// Converts one case and checks it against its native run: the base name
// proposed, then the downloads' names and bytes. Returns the section's id
// and, on success, the names of its outputs.
async function checkCase(session, testCase, label = testCase.name, how = "click") {
  const [id] = await session.choose(testCase.file);
  return checkChosen(session, id, testCase, label, how);
}

async function checkChosen(session, id, testCase, label, how = "click") {
  const base = await checkNaming(session, id, testCase, label);
  await session.setOptions(testCase.options);
  await session.convert(id, how);
  return checkResult(session, id, testCase, label, base);
}

// The base name proposed for a chosen file, and whether a sentence says
// why; then the one typed in, if any. Returns the base name converted under.
async function checkNaming(session, id, testCase, label) {
  const naming = await session.naming(id);
  if (naming.base !== testCase.base) fail(`${label}: proposed base name ${naming.base}, expected ${testCase.base}`);
  if ((naming.note !== "") !== testCase.note) {
    fail(`${label}: ${testCase.note ? "no sentence on the name" : "a sentence on a usable name: " + naming.note}`);
  }
  if (testCase.typed) {
    await session.page.$eval(`${session.section(id)} input.base`, (field, typed) => {
      field.value = typed;
      field.dispatchEvent(new Event("input"));
    }, testCase.typed);
  }
  return testCase.typed || testCase.base;
}

// A conversion's result against its native run: the downloads' names, the
// warnings and the bytes.
async function checkResult(session, id, testCase, label, base) {
  const state = await session.waitFor(id, ["done", "failed"]);
  const result = await session.result(id);
  if (state !== "done") {
    fail(`${label}: failed in the page: ${result.message}`);
    return {id, files: null};
  }
  const outputs = nativeOutputs(testCase.expected);
  const texts = result.links.map((l) => l.text);
  if (JSON.stringify([...texts].sort()) !== JSON.stringify(outputs)) {
    fail(`${label}: downloads ${texts.join(", ")}, native outputs ${outputs.join(", ")}`);
    return {id, files: null};
  }
  const badNames = result.links.filter((l) => !l.download.endsWith(l.text) || !l.download.startsWith(base));
  if (badNames.length > 0) fail(`${label}: download names ${badNames.map((l) => l.download).join(", ")}`);
  const warned = expectedWarnings(testCase.expected);
  if (result.warnings.length !== warned) {
    fail(`${label}: ${result.warnings.length} warnings, expected ${warned}: ${result.warnings.join(" ")}`);
  }
  if (await sameBytes(session, id, testCase, label)) note(`${label}: the native bytes as ${base} (${texts.join(", ")})`);
  return {id, files: texts, ms: result.ms};
}

// Whether each download of a converted section has the bytes of its
// native run; a failure says which do not.
async function sameBytes(session, id, testCase, label) {
  const digests = await session.linkDigests(id);
  const differing = nativeOutputs(testCase.expected)
      .filter((f) => digests[f] !== digestOf(path.join(testCase.expected, f)));
  if (differing.length > 0) fail(`${label}: bytes differ from the native run: ${differing.join(", ")}`);
  return differing.length === 0;
}

// The live region's politeness and text once it holds `word` (or after 5 s).
async function announcement(page, word) {
  await page.waitForFunction((w) => document.getElementById("announcer").textContent.includes(w),
                             {timeout: 5000}, word).catch(() => null);
  return page.$eval("#announcer", (a) => a.getAttribute("aria-live") + ": " + a.textContent);
}

// axe-core's rules on the page as it stands: no serious or critical
// finding.
async function checkAccessibility(session, label) {
  await session.page.addScriptTag({path: axeSource});
  const violations = await session.page.evaluate(async () => {
    const results = await axe.run(document, {resultTypes: ["violations"]});
    return results.violations.map((v) => ({id: v.id, impact: v.impact, nodes: v.nodes.length,
                                           target: v.nodes[0] && v.nodes[0].target.join(" ")}));
  });
  const serious = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  if (serious.length > 0) {
    fail(`${label}: axe: ${serious.map((v) => `${v.id} (${v.impact}, ${v.nodes} nodes, ${v.target})`).join("; ")}`);
  } else {
    note(`${label}: axe finds nothing serious` +
         (violations.length > 0 ? ` (minor: ${violations.map((v) => v.id).join(", ")})` : ""));
  }
}

// The table of cases, each to the native bytes, the base name proposed as
// the file's own: the cases of the same options chosen together and
// converted by "Convert all waiting".
async function tableOfCases(browser) {
  const session = await new Session(browser).open(origin + "/index.html");
  const groups = new Map();
  for (const testCase of plan.cases) {
    const key = JSON.stringify(testCase.options);
    groups.set(key, [...(groups.get(key) || []), testCase]);
  }
  for (const cases of groups.values()) {
    const ids = await session.choose(...cases.map((c) => c.file));
    const bases = [];
    for (let i = 0; i < cases.length; ++i) bases.push(await checkNaming(session, ids[i], cases[i], cases[i].name));
    await session.setOptions(cases[0].options);
    await session.page.click("#convert-all");
    for (let i = 0; i < cases.length; ++i) await checkResult(session, ids[i], cases[i], cases[i].name, bases[i]);
  }
  await session.close();
}

// The page's own behaviour, on one page: names, a failure, warnings, the
// order of files chosen together, removing, the live region, the zip, the
// keyboard and axe.
async function pageBehaviour(browser, zipFolder) {
  const session = await new Session(browser).open(origin + "/index.html");
  const {page} = session;
  const zipWaits = await page.$eval("#zip", (b) => b.disabled && document.getElementById("zip-status").textContent);
  if (!zipWaits) fail("the zip button, disabled at first, says nothing of why");
  const converted = [];  // for the zip: {expected, files, folder}
  for (const testCase of plan.names) {
    const {id, files} = await checkCase(session, testCase);
    const naming = await session.naming(id);
    if (files !== null) converted.push({expected: testCase.expected, files, folder: testCase.typed || testCase.base});
    if (testCase.note) note(`${testCase.name}: "${naming.note}"`);
  }
  const announced = await announcement(page, "converted");
  if (!/^polite: .* converted/.test(announced)) fail(`the live region says "${announced}" after a conversion`);

  // A text the browser can no longer read: the failure names the file as
  // chosen, in the page's words.
  fs.mkdirSync(path.dirname(plan.vanishing.file), {recursive: true});
  fs.copyFileSync(plan.vanishing.source, plan.vanishing.file);
  const [vanishingId] = await session.choose(plan.vanishing.file);
  fs.rmSync(plan.vanishing.file);
  await session.convert(vanishingId);
  const failed = await session.result(vanishingId);
  const chosenName = path.basename(plan.vanishing.file);
  if (failed.state !== "failed") fail("a text removed from the disk converted");
  else if (!failed.message.startsWith(chosenName + ": ") || /spectrum2iq|--|usage|folder|20150816\.txt/.test(failed.message)) {
    fail(`the failure reads ${JSON.stringify(failed.message)}`);
  } else if (failed.links.length > 0) {
    fail("a failure offers downloads");
  } else {
    note(`a text that vanished: "${failed.message}"`);
  }
  const announcedFailure = await announcement(page, "failed");
  if (!announcedFailure.includes("failed")) fail(`the live region says "${announcedFailure}" after a failure`);

  // A centre frequency the option table refuses: its reason, in the page.
  const fields = plan.cases.find((c) => c.name === plan.smallBesideBig);
  const [refusedId] = await session.choose(fields.file);
  await session.setOptions(["--iq16", "--frequency", "abc"]);
  await session.convert(refusedId);
  const refusedFrequency = await session.result(refusedId);
  await session.setOptions([]);
  if (refusedFrequency.state !== "failed" || !/frequency.*hertz/.test(refusedFrequency.message) ||
      /spectrum2iq|usage|--help/.test(refusedFrequency.message)) {
    fail(`the centre frequency "abc": ${refusedFrequency.state}, ${JSON.stringify(refusedFrequency.message)}`);
  } else {
    note(`the centre frequency "abc": "${refusedFrequency.message}"`);
  }

  // Warnings: a text without numbers or date, and none for the example.
  const empty = await checkCase(session, plan.cases.find((c) => c.name === plan.empty), "empty text");
  const warnings = (await session.result(empty.id)).warnings;
  if (warnings.length !== 2 || !/no number/.test(warnings[0]) || !/no real date.*0000-00-00/.test(warnings[1])) {
    fail(`the empty text's warnings: ${JSON.stringify(warnings)}`);
  } else {
    note(`the empty text's warnings: ${warnings.join(" ")}`);
  }
  if (empty.files !== null) converted.push({expected: plan.cases.find((c) => c.name === plan.empty).expected,
                                            files: empty.files, folder: "20150816"});

  // Two files chosen together appear in that order, and one of them is
  // removed again; the other converts from the keyboard.
  const pair = plan.cases.filter((c) => plan.chosenTogether.includes(c.name));
  const pairIds = await session.choose(...pair.map((c) => c.file));
  const order = await page.$$eval("section.observation", (ss) => ss.map((s) => s.dataset.file));
  const expectedOrder = pair.map((c) => path.basename(c.file));
  if (order.slice(-2).join("|") !== expectedOrder.join("|")) fail(`chosen together, shown as ${order.slice(-2)}`);
  await page.focus(`${session.section(pairIds[1])} button.remove`);
  await page.keyboard.press("Enter");
  if (await page.$(session.section(pairIds[1])) !== null) fail("Remove left the observation");
  else note(`chosen together in the order ${expectedOrder.join(", ")}; the second removed from the keyboard`);
  const kept = await checkChosen(session, pairIds[0], pair[0], `${pair[0].name}, converted by Enter`, "enter");
  if (kept.files !== null) converted.push({expected: pair[0].expected, files: kept.files, folder: pair[0].base});

  // A base name the rule cannot use is refused with the reason; "Convert
  // all waiting" converts every file waiting, the example under the name
  // typed in again.
  const together = plan.cases.filter((c) => c.name === plan.example || c.name === plan.smallBesideBig);
  const togetherIds = await session.choose(...together.map((c) => c.file));
  const refused = await page.$eval(`${session.section(togetherIds[0])}`, (s) => {
    const field = s.querySelector("input.base");
    field.value = "abc";
    field.dispatchEvent(new Event("input"));
    const answer = {disabled: s.querySelector("button.convert").disabled, note: s.querySelector(".name-note").textContent,
                    invalid: field.getAttribute("aria-invalid")};
    return answer;
  });
  await page.$eval(`${session.section(togetherIds[0])} input.base`, (field, base) => {
    field.value = base;
    field.dispatchEvent(new Event("input"));
  }, together[0].base);
  if (!refused.disabled || refused.invalid !== "true" || !/8 characters/.test(refused.note)) {
    fail(`the base name "abc" was not refused: ${JSON.stringify(refused)}`);
  } else {
    note(`the base name "abc" refused: "${refused.note}"`);
  }
  await page.click("#convert-all");
  for (let i = 0; i < together.length; ++i) {
    await session.waitFor(togetherIds[i], ["done", "failed"]);
    const label = `${together[i].name}, by "Convert all waiting"`;
    if (await sameBytes(session, togetherIds[i], together[i], label)) note(`${label}: the native bytes`);
    converted.push({expected: together[i].expected, files: nativeOutputs(together[i].expected),
                    folder: together[i].base});
  }

  // Every control reached by Tab, in the page's order.
  const reached = new Set();
  await page.focus("#chooser");
  for (let i = 0; i < 200; ++i) {
    const key = await page.evaluate(() => {
      const a = document.activeElement;
      return a === null ? "" : a.id || `${a.tagName}:${a.className}:${a.textContent}:${a.closest("section")?.dataset.id}`;
    });
    if (reached.has(key)) break;
    reached.add(key);
    await page.keyboard.press("Tab");
  }
  const controls = await page.$$eval("input, button:not([disabled]), a[href]", (nodes) => nodes.map((a) =>
    a.id || `${a.tagName}:${a.className}:${a.textContent}:${a.closest("section")?.dataset.id}`));
  const missed = controls.filter((c) => !reached.has(c));
  if (missed.length > 0) fail(`not reached by Tab: ${missed.join(", ")}`);
  else note(`every one of ${controls.length} controls reached by Tab`);

  await checkAccessibility(session, "the page with results, a failure and warnings");
  const textAlternatives = await page.$$eval("canvas", (cs) => cs.every((c) => c.getAttribute("role") === "img" &&
                                                                     c.getAttribute("aria-label").length > 20));
  const tones = await page.$eval(".tones", (t) => t.textContent);
  if (!textAlternatives || !/Hz/.test(tones)) fail(`pictures without text alternatives (tones: ${tones})`);

  // The zip of this page's observations.
  const zipPath = await saveZip(session, zipFolder);
  if (zipPath === null) fail("the zip file was not downloaded");
  await session.close();
  return {zip: zipPath, observations: converted};
}

// Chromium: the download's progress through the DevTools protocol;
// Firefox: the file appearing in its download folder.
let cdp = null;
async function saveZip(session, folder) {
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder, {recursive: true});
  if (cdp !== null) await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: folder,
                                                                   eventsEnabled: true});
  await session.page.click("#zip");
  const until = Date.now() + 60000;
  while (Date.now() < until) {
    const done = fs.readdirSync(folder).filter((f) => f.endsWith(".zip"));
    const partial = fs.readdirSync(folder).filter((f) => /\.(part|crdownload)$/.test(f));
    if (done.length > 0 && partial.length === 0) {
      const file = path.join(folder, done[0]);
      const size = fs.statSync(file).size;
      await new Promise((resolve) => setTimeout(resolve, 200));
      if (fs.statSync(file).size === size && size > 0) return file;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return null;
}

// A phone's screen, 375 px wide: nothing wider, pictures in proportion,
// the report line within its box.
async function phone(browser, screenshot) {
  const session = await new Session(browser).open(origin + "/index.html", {width: 375, height: 812});
  const {page} = session;
  const example = plan.cases.find((c) => c.name === plan.example);
  const {id} = await checkCase(session, example, "example on a phone");
  await page.waitForSelector(`${session.section(id)}[data-picture=drawn]`, {timeout: 30000});
  const [shortId] = await session.choose(plan.names.find((c) => c.note).file);
  const layout = await page.evaluate(() => {
    const wide = [...document.querySelectorAll("body *")].filter((n) => n.getBoundingClientRect().right > innerWidth + 0.5)
        .map((n) => n.tagName + (n.className ? "." + n.className : ""));
    const canvases = [...document.querySelectorAll("canvas")].map((c) => {
      const rect = c.getBoundingClientRect();
      return {drawn: c.width / c.height, shown: rect.width / rect.height};
    });
    const report = document.querySelector(".report");
    return {scrollWidth: document.documentElement.scrollWidth, innerWidth, wide: wide.slice(0, 5), canvases,
            reportFits: report.scrollWidth <= report.clientWidth + 1};
  });
  const squeezed = layout.canvases.filter((c) => Math.abs(c.shown / c.drawn - 1) > 0.02);
  if (layout.scrollWidth > layout.innerWidth || layout.wide.length > 0) {
    fail(`on a phone the page is ${layout.scrollWidth} px wide on ${layout.innerWidth}: ${layout.wide.join(", ")}`);
  } else if (squeezed.length > 0 || layout.canvases.length !== 3) {
    fail(`on a phone the pictures are out of proportion: ${JSON.stringify(layout.canvases)}`);
  } else if (!layout.reportFits) {
    fail("on a phone the report line runs out of its box");
  } else {
    note(`on a phone: ${layout.scrollWidth} px wide, ${layout.canvases.length} pictures in proportion, the report wrapped`);
  }
  await checkAccessibility(session, "the page on a phone");
  if (screenshot) {
    await page.$eval(`${session.section(shortId)}`, (s) => s.scrollIntoView());
    await page.screenshot({path: screenshot, fullPage: true});
  }
  await session.close();
}

// Chromium only: downloads through the browser's own saving, a file chosen
// while another converts, the page from disk, dark colours, the times.
async function chromiumOnly(browser) {
  cdp = await browser.target().createCDPSession();
  const downloads = new Map();
  cdp.on("Browser.downloadWillBegin", (event) => {
    const entry = downloads.get("next");
    downloads.delete("next");
    if (entry) {
      entry.name = event.suggestedFilename;
      downloads.set(event.guid, entry);
    }
  });
  cdp.on("Browser.downloadProgress", (event) => {
    const entry = downloads.get(event.guid);
    if (entry && (event.state === "completed" || event.state === "canceled")) {
      downloads.delete(event.guid);
      entry.resolve(event.state === "completed" ? entry.name : null);
    }
  });
  let repeatedClicks = 0;
  async function download(folder, click) {
    const done = new Promise((resolve) => downloads.set("next", {resolve}));
    const waited = (ms) => new Promise((resolve) => setTimeout(() => resolve(null), ms));
    await click();
    let name = await Promise.race([done, waited(3000)]);
    if (name === null && downloads.has("next")) {
      // Headless Chromium now and then starts no download for a click that
      // follows another download closely; a person would click again.
      ++repeatedClicks;
      await click();
    }
    if (name === null) name = await Promise.race([done, waited(30000)]);
    return name === null ? null : path.join(folder, name);
  }

  const session = await new Session(browser).open(origin + "/index.html");
  const {page} = session;
  const example = plan.cases.find((c) => c.name === plan.example);
  const {id} = await checkCase(session, example, "example, saved by the browser");
  await page.waitForSelector(`${session.section(id)}[data-picture=drawn]`, {timeout: 30000});
  if (plan.screenshots) await page.screenshot({path: plan.screenshots.desktop, fullPage: true});
  const folder = path.join(workDir, "downloads", "example");
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder, {recursive: true});
  await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: folder, eventsEnabled: true});
  const links = (await session.result(id)).links;
  const saved = [];
  for (const link of links) {
    const anchor = await page.$(`${session.section(id)} a[download="${link.download}"]`);
    const file = await download(folder, () => anchor.click());
    if (file === null || path.basename(file) !== link.download) {
      fail(`${link.text} saved as ${file && path.basename(file)}, not ${link.download}`);
    } else if (!fs.readFileSync(file).equals(fs.readFileSync(path.join(example.expected, link.text)))) {
      fail(`${link.download}: saved bytes differ from the native run`);
    } else {
      saved.push(link.download);
    }
  }
  if (saved.length === links.length) note(`the example's downloads saved as ${saved.join(", ")}`);
  if (repeatedClicks > 0) note(`${repeatedClicks} download clicks were repeated`);

  // A file chosen while another converts: both come out with their own
  // bytes, the progress shown meanwhile, the page answering at once.
  const big = plan.cases.find((c) => c.name === plan.big);
  const small = plan.cases.find((c) => c.name === plan.smallBesideBig);
  const [bigId] = await session.choose(big.file);
  await page.$eval(`${session.section(bigId)} button.convert`, (b) => b.click());
  await session.waitFor(bigId, ["converting"], 30000);
  const progress = await page.waitForFunction((id) => {
    const section = document.querySelector(`section[data-id="${id}"]`);
    const bar = section.querySelector("progress");
    const status = section.querySelector(".status").textContent;
    return bar !== null && bar.value > 0 && bar.value < 0.85 && /^reading the text: .+ of .+$/.test(status) && status;
  }, {polling: 5, timeout: 30000}, bigId).then((handle) => handle.jsonValue(), () => null);
  if (progress === null) fail("no progress of the reading shown while the large text converted");
  else note(`while the large text converts: "${progress}"`);
  const asked = performance.now();
  await page.evaluate(() => document.title);
  const answered = performance.now() - asked;
  if (answered > 200) fail(`the page took ${answered.toFixed(0)} ms to answer while converting`);
  const [smallId] = await session.choose(small.file);
  await page.$eval(`${session.section(smallId)} button.convert`, (b) => b.click());
  for (const [testCase, caseId] of [[big, bigId], [small, smallId]]) {
    await session.waitFor(caseId, ["done", "failed"]);
    const label = `${testCase.name}, chosen while converting`;
    if (await sameBytes(session, caseId, testCase, label)) note(`${label}: the native bytes`);
  }

  // The example's time from "Convert" to the downloads, and the large
  // text's, in rounds with the native converter on one core beside them.
  // Each conversion's picture is drawn before the next, as a person sees
  // it.
  async function timePage(file) {
    const [runId] = await session.choose(file);
    await session.convert(runId);
    const {ms, state} = await session.result(runId);
    if (state === "done") await page.waitForSelector(`${session.section(runId)}[data-picture=drawn]`, {timeout: 60000});
    const steps = await page.$eval(session.section(runId), (s) => s.dataset.steps);
    await page.$eval(`${session.section(runId)} button.remove`, (b) => b.click());
    return {ms, steps};
  }
  for (const [key, file, rounds] of [["example", example.file, 7], ["large", plan.large && plan.large.file, 3]]) {
    if (!file) continue;
    const page_ = [], native = [], steps = [];
    for (let i = 0; i < rounds; ++i) {
      const timed = await timePage(file);
      page_.push(timed.ms);
      steps.push(timed.steps);
      native.push(nativeMs(file));
    }
    const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
    times[key] = {page: page_, native, steps, pageMedian: median(page_), nativeMedian: median(native)};
    note(`${key} in the page: ${page_.map((t) => t.toFixed(0)).join(", ")} ms (median ${median(page_).toFixed(1)}; ` +
         `read ahead, run, outputs: ${steps[page_.indexOf(median(page_))]}), natively on one core ` +
         `${native.map((t) => t.toFixed(0)).join(", ")} ms (median ${median(native).toFixed(1)})`);
  }

  // Dark colours, as the system's setting asks.
  const lightBackground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.emulateMediaFeatures([{name: "prefers-color-scheme", value: "dark"}]);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  if (background === lightBackground) fail(`no dark colours under prefers-color-scheme: dark (${background})`);
  const [darkId] = await session.choose(plan.cases.find((c) => c.name === plan.empty).file);
  await session.convert(darkId);
  await checkAccessibility(session, `dark colours (${background})`);
  await session.close();

  // The same page opened from disk: the example converts there too.
  const disk = await new Session(browser).open("file://" + path.join(pageDir, "index.html"));
  await checkCase(disk, example, "example, the page opened from disk");
  await disk.close();
}

const zipPlans = [];
for (const name of plan.engines) {
  engine = name;
  const zipFolder = path.join(workDir, "zip-" + name);
  const started = Date.now();
  let browser;
  try {
    browser = await launch(name, zipFolder);
  } catch (error) {
    fail(`could not start: ${error.message.split("\n")[0]}`);
    continue;
  }
  note(`driving ${await browser.version()}`);
  cdp = null;
  try {
    const timed = async (what, run) => {
      const begun = Date.now();
      const result = await run();
      note(`${what} in ${((Date.now() - begun) / 1000).toFixed(1)} s`);
      return result;
    };
    if (name === "chromium") await timed("Chromium's own checks", () => chromiumOnly(browser));
    await timed("the table of cases", () => tableOfCases(browser));
    const zipPlan = await timed("the page's behaviour", () => pageBehaviour(browser, zipFolder));
    if (zipPlan.zip !== null) zipPlans.push(zipPlan);
    await timed("the phone", () => phone(browser, name === "chromium" && plan.screenshots ? plan.screenshots.phone : null));
  } catch (error) {
    fail(`stopped: ${error.stack}`);
  }
  await browser.close();
  note(`done in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}
fs.writeFileSync(path.join(workDir, "zip-plan.json"), JSON.stringify(zipPlans));
fs.writeFileSync(path.join(workDir, "times.json"), JSON.stringify(times));
server.close();
process.exit(problems.length === 0 ? 0 : 1);
