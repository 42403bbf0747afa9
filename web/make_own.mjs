// "Make your own": a tune chosen or dropped beside the text (a RAD 1.0 module or a tune source)
// is checked and made into ZAV.COM in a worker (make_worker.mjs) by the same C++ as
// build/zav-make, compiled to WebAssembly; the page then runs what was made with the text. The
// panel also offers what the page runs for download: ZAV.COM, ZAV.NFO, and both in one .zip.
import { HAS_MAKER } from "./site.mjs";
import { storedZip } from "./stored_zip.mjs";

const $ = (id) => document.getElementById(id);
const number = (value) => value.toLocaleString("en");
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

// Whether a file is a tune rather than a text: by its name, or by a module's signature.
export function looksLikeTune(name, bytes) {
  const signature = [0x52, 0x41, 0x44, 0x20];  // "RAD "
  return /\.(rad|tune)$/i.test(name) || signature.every((byte, i) => bytes[i] === byte);
}

function listItems(list, lines, className = "") {
  list.replaceChildren(...lines.map((line) =>
    Object.assign(document.createElement("li"), { textContent: line, className })));
}

// The lines zav-make prints about what it made, in the page's words.
function madeFacts(name, made) {
  const image = made.imageSize;
  return [
    `${name}: ${made.summary}`,
    `ZAV.COM: ${number(made.program.length)} bytes: the unpacking stub ${number(made.stubSize)} ` +
      `and the packed program and tune ${number(made.streamSize)} (unpacked ${number(image)}: ` +
      `the program ${number(image - made.moduleSize)}, the tune ${number(made.moduleSize)}, which ` +
      `takes ${number(made.modulePackedSize)} of the packed bytes).`,
    `Room: a module of at most ${number(made.largestModule)} bytes, and ` +
      `${number(made.unpackRoom)} bytes to spare where ZAV.COM unpacks (the module's packed and ` +
      "unpacked bytes together).",
  ];
}

// Sets up the panel. `onMade(program, name)` takes each ZAV.COM made (`name`: its tune's file).
// Gives { take(name, bytes), offer(program, text), available }: `take` makes ZAV.COM from a
// tune, `offer` puts what the page runs up for download, `available` tells whether this copy of
// the page carries the maker (a build without emscripten leaves it out, and the panel with it).
export function makingPanel({ onMade }) {
  let worker = null;
  let making = null;    // { name, started, ticking } while a tune is being made
  let tuneName = "ZAV's own";
  let links = [];

  const status = (line) => { $("make-status").textContent = line; };
  const dropWorker = () => {
    worker?.terminate();
    worker = null;
  };

  function finish(result) {
    if (result.failed) dropWorker();  // it may not recover: a fresh one makes the next
    if (making === null) return;      // it failed while it loaded, before any tune
    const { name, started, ticking } = making;
    making = null;
    clearInterval(ticking);
    $("make-result").ariaBusy = "false";
    const took = seconds(performance.now() - started);
    if (result.ok) {
      tuneName = name;
      $("tune-name").textContent = name;
      status(`Made ZAV.COM with ${name} in ${took}:`);
      listItems($("make-facts"), madeFacts(name, result));
      onMade(result.program, name);
    } else if (result.failed) {
      status(`ZAV.COM could not be made here (${result.failed}); the tune stays ${tuneName}.`);
      $("make-facts").replaceChildren();
    } else {
      status(`Refused; the tune stays ${tuneName}:`);
      listItems($("make-facts"), [result.message], "refused");
    }
  }

  // The maker loads while a file is dragged over the page or the tune chooser is pressed, so
  // that it is ready when the tune comes.
  function warm() {
    if (!HAS_MAKER || worker !== null) return;
    worker = new Worker(new URL("make_worker.mjs", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }) => finish(data);
    worker.onerror = (event) => {
      event.preventDefault();
      finish({ ok: false, failed: event.message || "its worker did not start" });
    };
  }

  // A newer tune takes the place of one still being made: that one's worker is stopped.
  function take(name, bytes) {
    if (making !== null) {
      clearInterval(making.ticking);
      dropWorker();
    }
    warm();
    const started = performance.now();
    const showWork = () => status(`Making ZAV.COM with ${name}: ${seconds(performance.now() - started)}`);
    showWork();
    $("make-facts").replaceChildren();
    $("make-result").ariaBusy = "true";  // told when made, not at every tenth of a second
    making = { name, started, ticking: setInterval(showWork, 100) };
    worker.postMessage({ tune: bytes, name }, [bytes.buffer]);
  }

  // What the page runs, for download; the links stay true to it.
  function offer(program, text) {
    for (const link of links) URL.revokeObjectURL(link);
    const files = { "get-com": program, "get-nfo": text,
      "get-zip": storedZip([{ name: "ZAV.COM", bytes: program }, { name: "ZAV.NFO", bytes: text }]) };
    links = Object.entries(files).map(([id, bytes]) => {
      const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
      $(id).href = url;
      return url;
    });
    $("downloads").hidden = false;
  }

  addEventListener("dragenter", warm);
  $("tune-file").addEventListener("pointerdown", warm);
  $("tune-file").addEventListener("change", async () => {
    const file = $("tune-file").files[0];
    $("tune-file").value = "";
    if (file) take(file.name, new Uint8Array(await file.arrayBuffer()));
  });

  $("make").hidden = !HAS_MAKER;
  return { take, offer, available: HAS_MAKER };
}
