# The module the program carries. For now a hand-written silent placeholder.
set(ZAV_EMBEDDED_MODULE_SOURCE ${CMAKE_SOURCE_DIR}/assets/embedded_module.cpp)
