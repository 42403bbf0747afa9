// The WebAssembly DOSBox of the emulators package, loaded from this page's own address (its
// folder emulators/), with the progress of the download.

const FOLDER = new URL("emulators/", import.meta.url).href;

let loaded = null;

// Loads the emulator once (later calls give the same promise); `onProgress(bytes, total)` hears
// how far its files have come (total 0 while a size is unknown).
export function loadEmulator(onProgress = () => {}) {
  if (loaded === null) {
    watchDownloads(onProgress);
    loaded = addScript(`${FOLDER}emulators.js`).then(async () => {
      window.emulators.pathPrefix = FOLDER;
      await (await window.emulators.wasmModules()).dosbox();
    });
  }
  return loaded;
}

// Starts a PC with `init` (the config text and the files of drive C); gives its command
// interface once it runs. Sound comes through the interface's events, not the emulator's own
// audio context: the page keeps one of its own.
export async function startEmulator(init) {
  await loadEmulator();
  return window.emulators.dosboxWorker(init, { audioWorklet: false });
}

function addScript(src) {
  return new Promise((resolve, reject) => {
    const script = Object.assign(document.createElement("script"), { src });
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.append(script);
  });
}

// The emulator fetches its WebAssembly with XMLHttpRequest and tells nobody how far it got: the
// page listens to the progress of the requests for its folder.
function watchDownloads(onProgress) {
  const downloads = new Map();  // request -> [bytes so far, size or 0]
  const heard = (request, bytes, size) => {
    downloads.set(request, [bytes, size]);
    const all = [...downloads.values()];
    const sum = (values) => values.reduce((total, value) => total + value, 0);
    onProgress(sum(all.map(([loaded]) => loaded)),
      all.every(([, known]) => known > 0) ? sum(all.map(([, known]) => known)) : 0);
  };
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (new URL(url, location.href).href.startsWith(FOLDER)) {
      heard(this, 0, 0);
      this.addEventListener("progress", (event) =>
        heard(this, event.loaded, event.lengthComputable ? event.total : 0));
      this.addEventListener("load", (event) => heard(this, event.loaded, event.loaded));
    }
    return open.call(this, method, url, ...rest);
  };
}
