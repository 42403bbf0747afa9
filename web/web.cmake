# The web page (web/): a self-contained static folder, build/web, with ZAV.COM, the sample text,
# the page, the parts of the emulator it loads and zav-make in WebAssembly (when the build has
# it: "Make your own"), ready for any static host. The
# npm packages come from web/package-lock.json (`npm ci` in web/, which tools/install-deps.sh
# runs); without them the folder is left out and the build says so.
add_custom_target(zav_web ALL
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSITE_DIR=${CMAKE_BINARY_DIR}/web
    -DPROGRAM=${CMAKE_BINARY_DIR}/ZAV.COM -DWASM_DIR=${ZAV_WASM_DIR}
    -P ${CMAKE_SOURCE_DIR}/web/assemble.cmake
  DEPENDS zav_com
  COMMENT "Web page in ${CMAKE_BINARY_DIR}/web"
  VERBATIM)
if(TARGET zav_make_wasm)
  add_dependencies(zav_web zav_make_wasm)
endif()
