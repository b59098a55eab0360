// Drives the web page in headless Chromium as an observer would: chooses
// each case's text file through the file input, waits for the result,
// downloads every file through its link and compares the bytes with the
// native converter's run of the same case.
//   node drive.mjs PAGE-DIR PLAN.json WORK-DIR
// PLAN.json: {cases: [{name, file, expected}], example, big, screenshot}:
// file is the text to choose, expected the folder of the native run
// (console.out, stderr.out, status and the outputs). Writes the downloads
// under WORK-DIR, and WORK-DIR/zip-plan.json for the zip's check. Prints one
// line per case; exits with 1 when anything differs.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [pageArgument, planPath, workArgument] = process.argv.slice(2);
const pageDir = path.resolve(pageArgument);
const workDir = path.resolve(workArgument);
const plan = JSON.parse(fs.readFileSync(planPath, "utf8"));
const problems = [];
const note = (line) => console.log(line);
const fail = (line) => {
  problems.push(line);
  console.log("FAILED: " + line);
};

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

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: [...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []), "--disable-gpu"],
});
const pageErrors = [];
async function openPage(url) {
  const opened = await browser.newPage();
  await opened.setViewport({width: 1000, height: 900});
  opened.on("pageerror", (error) => pageErrors.push(String(error)));
  opened.on("console", (message) => {
    if (message.type() === "error") pageErrors.push(message.text());
  });
  await opened.goto(url);
  await opened.waitForSelector("body[data-converter=ready]", {timeout: 30000});
  // Once loaded, the page asks nothing of any server.
  opened.on("request", (request) => {
    if (!/^(blob|data):/.test(request.url())) fail(`a request after the page had loaded: ${request.url()}`);
  });
  return opened;
}
let page = await openPage(origin + "/index.html");

// Downloads: each into a folder of its own, awaited until complete.
const cdp = await browser.target().createCDPSession();
const downloads = new Map();  // guid -> {resolve, name}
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

// Clicks what `click` finds and returns the path of the file saved, or null.
// The folder is set once for a run of downloads into it.
let downloadFolder = null;
let repeatedClicks = 0;
async function download(folder, click) {
  if (folder !== downloadFolder) {
    fs.mkdirSync(folder, {recursive: true});
    await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: folder, eventsEnabled: true});
    downloadFolder = folder;
  }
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

let chooser = await page.$("#chooser");
let chosen = 0;

async function choose(...files) {
  await chooser.uploadFile(...files);
  const ids = files.map(() => ++chosen);
  return ids;
}

async function stateOf(id) {
  return page.$eval(`section[data-id="${id}"]`, (s) => s.dataset.state);
}

async function awaitResult(id) {
  await page.waitForSelector(`section[data-id="${id}"][data-state=done], section[data-id="${id}"][data-state=failed]`,
                             {timeout: 120000});
  return stateOf(id);
}

// Checks one finished observation against its native run. Returns the
// names of its downloads when it succeeded.
async function check(name, id, expected) {
  const state = await awaitResult(id);
  const status = fs.readFileSync(path.join(expected, "status"), "utf8").trim();
  const section = `section[data-id="${id}"]`;
  const links = await page.$$eval(`${section} a[download]`, (as) => as.map((a) => a.getAttribute("download")));
  if (status !== "0") {
    const message = await page.$eval(`${section} .message`, (m) => m.textContent).catch(() => null);
    const nativeMessage = fs.readFileSync(path.join(expected, "stderr.out"), "utf8");
    if (state !== "failed") fail(`${name}: the page converted what the console program refuses`);
    else if (message !== nativeMessage) fail(`${name}: message ${JSON.stringify(message)}, native ${JSON.stringify(nativeMessage)}`);
    else if (links.length !== 0) fail(`${name}: a failure offers downloads: ${links.join(", ")}`);
    else note(`${name}: the console program's message, no download`);
    return null;
  }
  if (state !== "done") {
    const message = await page.$eval(`${section} .message`, (m) => m.textContent).catch(() => "");
    fail(`${name}: failed in the page: ${message}`);
    return null;
  }
  const nativeFiles = fs.readdirSync(expected).filter((f) => f === "console.out" || f === "fft.dat" ||
                                                              f === "out.txt" || f.endsWith(".wav")).sort();
  if (JSON.stringify([...links].sort()) !== JSON.stringify(nativeFiles)) {
    fail(`${name}: downloads ${links.join(", ")}, native outputs ${nativeFiles.join(", ")}`);
    return null;
  }
  const folder = path.join(workDir, "downloads", name);
  fs.rmSync(folder, {recursive: true, force: true});
  const differing = [];
  for (const link of links) {
    // A click of the mouse, as a person's: the browser lets a page that the
    // user clicked download one file after another.
    const anchor = await page.$(`${section} a[download="${link}"]`);
    const saved = await download(folder, () => anchor.click());
    if (saved === null) {
      differing.push(`${link} (not downloaded)`);
    } else if (path.basename(saved) !== link) {
      differing.push(`${link} (saved as ${path.basename(saved)})`);
    } else if (!fs.readFileSync(saved).equals(fs.readFileSync(path.join(expected, link)))) {
      differing.push(link);
    }
  }
  if (differing.length > 0) fail(`${name}: bytes differ from the native run: ${differing.join(", ")}`);
  else note(`${name}: the native bytes (${links.join(", ")})`);
  return links;  // in the zip whatever the downloads gave: it is checked on its own
}

const converted = [];  // {name, expected, files} in the order of conversion, for the zip
async function convertCase(testCase) {
  const [id] = await choose(testCase.file);
  const files = await check(testCase.name, id, testCase.expected);
  if (files !== null) converted.push({expected: testCase.expected, files});
  return id;
}

// The example first: its time from the choice to the downloads, the picture
// and the screenshot of the page with it.
const example = plan.cases.find((c) => c.name === plan.example);
const exampleId = await convertCase(example);
await page.waitForSelector(`section[data-id="${exampleId}"][data-picture=drawn]`, {timeout: 30000});
await page.screenshot({path: plan.screenshot, fullPage: true});
const times = [Number(await page.$eval(`section[data-id="${exampleId}"]`, (s) => s.dataset.ms))];

for (const testCase of plan.cases) {
  if (testCase !== example) await convertCase(testCase);
}

// A file chosen while another converts: both come out with their own bytes.
const big = plan.cases.find((c) => c.name === plan.big);
const small = plan.cases.find((c) => c.name === plan.smallBesideBig);
const [bigId] = await choose(big.file);
await page.waitForSelector(`section[data-id="${bigId}"][data-state=converting]`, {timeout: 30000});
// Meanwhile the progress comes from the converter's reads: part of the text
// read, with the bar part of the way; and the page answers at once.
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
const [smallId] = await choose(small.file);
const bigState = await stateOf(bigId);
if (bigState !== "converting") fail(`the large text was ${bigState} when the second file was chosen`);
for (const [testCase, id] of [[big, bigId], [small, smallId]]) {
  const files = await check(`${testCase.name}, chosen while converting`, id, testCase.expected);
  if (files !== null) converted.push({expected: testCase.expected, files});
}

// Two files chosen at once, then the example again for its time.
const pair = plan.cases.filter((c) => plan.chosenTogether.includes(c.name));
const pairIds = await choose(...pair.map((c) => c.file));
for (let i = 0; i < pair.length; ++i) {
  const files = await check(`${pair[i].name}, chosen together`, pairIds[i], pair[i].expected);
  if (files !== null) converted.push({expected: pair[i].expected, files});
}
for (let i = 0; i < 2; ++i) {
  const id = await convertCase(example);
  times.push(Number(await page.$eval(`section[data-id="${id}"]`, (s) => s.dataset.ms)));
}

// The zip of everything converted.
const zipPath = await download(path.join(workDir, "zip"), () => page.click("#zip"));
if (zipPath === null) fail("the zip file was not downloaded");
fs.writeFileSync(path.join(workDir, "zip-plan.json"), JSON.stringify({zip: zipPath, observations: converted}));

// The same page opened from disk: the example converts there too.
await page.close();
page = await openPage("file://" + path.join(pageDir, "index.html"));
chooser = await page.$("#chooser");
chosen = 0;
const [diskId] = await choose(example.file);
await check("example, the page opened from disk", diskId, example.expected);

if (repeatedClicks > 0) note(`${repeatedClicks} download clicks were repeated`);
if (pageErrors.length > 0) fail("errors in the page: " + pageErrors.join("; "));
times.sort((a, b) => a - b);
note(`example in the page: ${times.map((t) => t.toFixed(0)).join(", ")} ms (median ${times[1].toFixed(0)} ms)`);
fs.writeFileSync(path.join(workDir, "example-ms"), times[1].toFixed(1));
await browser.close();
server.close();
process.exit(problems.length === 0 ? 0 : 1);
