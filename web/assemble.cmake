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
  "ZAV.COM=${PROGRAM}"
  "zav.nfo=${SOURCE_DIR}/examples/zav.nfo"
  "COPYING=${packages}/emulators/LICENSE"
  "emulators/emulators.js=${packages}/emulators/dist/emulators.js"
  "emulators/wdosbox.js=${packages}/emulators/dist/wdosbox.js"
  "emulators/wdosbox.wasm=${packages}/emulators/dist/wdosbox.wasm")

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
foreach(file ${present})
  if(NOT file IN_LIST wanted)
    file(REMOVE ${SITE_DIR}/${file})
  endif()
endforeach()
