# Copies what the page loads, and nothing else, into SITE_DIR (cmake -P; see web.cmake).
cmake_minimum_required(VERSION 3.22)
set(packages ${SOURCE_DIR}/web/node_modules)
if(NOT EXISTS ${packages}/emulators/dist/wdosbox.wasm)
  message(STATUS "web: npm packages missing, page not assembled: run tools/install-deps.sh "
                 "(or npm ci in web/)")
  return()
endif()

# destination (relative to SITE_DIR) = source
set(site_files
  "index.html=${SOURCE_DIR}/web/index.html"
  "zav.css=${SOURCE_DIR}/web/zav.css"
  "zav.mjs=${SOURCE_DIR}/web/zav.mjs"
  "dosbox_conf.mjs=${SOURCE_DIR}/web/dosbox_conf.mjs"
  "emulator.mjs=${SOURCE_DIR}/web/emulator.mjs"
  "picture_size.mjs=${SOURCE_DIR}/web/picture_size.mjs"
  "run.mjs=${SOURCE_DIR}/web/run.mjs"
  "sound.mjs=${SOURCE_DIR}/web/sound.mjs"
  "sound_worklet.js=${SOURCE_DIR}/web/sound_worklet.js"
  "text_handover.mjs=${SOURCE_DIR}/web/text_handover.mjs"
  "make_own.mjs=${SOURCE_DIR}/web/make_own.mjs"
  "stored_zip.mjs=${SOURCE_DIR}/web/stored_zip.mjs"
  "ZAV.COM=${PROGRAM}"
  "zav.nfo=${SOURCE_DIR}/examples/zav.nfo"
  "COPYING=${packages}/emulators/LICENSE"
  "emulators/emulators.js=${packages}/emulators/dist/emulators.js"
  "emulators/wdosbox.js=${packages}/emulators/dist/wdosbox.js"
  "emulators/wdosbox.wasm=${packages}/emulators/dist/wdosbox.wasm")
# The maker in WebAssembly, when the build has it (emscripten); without it the page leaves
# "Make your own" out, as site.mjs tells it (written here, so the page asks for nothing missing).
set(maker false)
if(EXISTS ${WASM_DIR}/zav_make.wasm)
  list(APPEND site_files "make_worker.mjs=${SOURCE_DIR}/web/make_worker.mjs"
       "zav_maker.mjs=${SOURCE_DIR}/web/zav_maker.mjs" "zav_make.mjs=${WASM_DIR}/zav_make.mjs"
       "zav_make.wasm=${WASM_DIR}/zav_make.wasm")
  set(maker true)
endif()
string(CONCAT site_module "// What this copy of the page carries (written by web/assemble.cmake).\n"
       "export const HAS_MAKER = ${maker};\n")

# A file left from an earlier list must not be served.
file(GLOB_RECURSE present RELATIVE ${SITE_DIR} ${SITE_DIR}/*)
set(wanted "")
foreach(entry ${site_files})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 destination)
  list(GET pair 1 source)
  list(APPEND wanted ${destination})
  get_filename_component(folder ${SITE_DIR}/${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${source} ${SITE_DIR}/${destination} ONLY_IF_DIFFERENT)
endforeach()
set(written "")
if(EXISTS ${SITE_DIR}/site.mjs)
  file(READ ${SITE_DIR}/site.mjs written)
endif()
if(NOT written STREQUAL site_module)
  file(WRITE ${SITE_DIR}/site.mjs "${site_module}")
endif()
list(APPEND wanted site.mjs)
foreach(file ${present})
  if(NOT file IN_LIST wanted)
    file(REMOVE ${SITE_DIR}/${file})
  endif()
endforeach()
