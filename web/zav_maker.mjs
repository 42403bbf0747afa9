// zav-make in the page: ZAV.COM made from a tune by the same C++ as build/zav-make, compiled to
// WebAssembly (tools/make/wasm_make.cpp). `createZavMake` is the factory the WebAssembly build
// writes (zav_make.mjs); `options` go to it (in Node: { wasmBinary } with the .wasm's bytes).
export async function createMaker(createZavMake, options = {}) {
  const wasm = await createZavMake(options);
  const text = (pointer) => wasm.UTF8ToString(pointer);

  // A tune (a RAD 1.0 module or a tune source, as bytes) made into ZAV.COM. `name` names it in
  // the checker's message. { ok: false, message } when refused; else ZAV.COM and its sizes.
  function make(tune, name) {
    wasm.HEAPU8.set(tune, wasm._zav_buffer(tune.length));
    const nameBytes = new TextEncoder().encode(`${name}\0`);
    const stack = wasm.stackSave();
    const namePointer = wasm.stackAlloc(nameBytes.length);
    wasm.HEAPU8.set(nameBytes, namePointer);
    const ok = wasm._zav_make(namePointer) === 1;
    wasm.stackRestore(stack);
    if (!ok) return { ok, message: text(wasm._zav_message()) };
    const program = wasm._zav_program();
    return {
      ok,
      program: wasm.HEAPU8.slice(program, program + wasm._zav_program_size()),
      summary: text(wasm._zav_module_summary()),
      stubSize: wasm._zav_stub_size(),
      streamSize: wasm._zav_stream_size(),
      imageSize: wasm._zav_image_size(),
      moduleSize: wasm._zav_module_size(),
      modulePackedSize: wasm._zav_module_packed_size(),
      unpackRoom: wasm._zav_unpack_room(),
    };
  }

  return { make, largestModule: wasm._zav_largest_module() };
}
