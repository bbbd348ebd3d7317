# oneDNN, built by scripts/onednn.sh from Debian's source package into a cache folder outside
# the tree (static, sequential run-time, only the primitives the models use). Configuring builds
# it when the cache has none for this toolchain yet (a few minutes, once).
set(QUORVANE_ONEDNN_DIR "" CACHE PATH
    "Install prefix of oneDNN from scripts/onednn.sh (found or built when empty)")
if(NOT QUORVANE_ONEDNN_DIR)
  set(onednn_args)
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND onednn_args --toolchain ${CMAKE_TOOLCHAIN_FILE})
  endif()
  message(STATUS "oneDNN: scripts/onednn.sh ${onednn_args}")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/onednn.sh ${onednn_args}
                  OUTPUT_VARIABLE onednn_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE onednn_result)
  if(NOT onednn_result EQUAL 0 OR NOT EXISTS "${onednn_prefix}/.complete")
    message(FATAL_ERROR "oneDNN could not be built: run `bash scripts/onednn.sh` and read its "
                        "messages, or point QUORVANE_ONEDNN_DIR at a prefix it built")
  endif()
  set(QUORVANE_ONEDNN_DIR "${onednn_prefix}" CACHE PATH
      "Install prefix of oneDNN from scripts/onednn.sh (found or built when empty)" FORCE)
endif()
# Not re-rooted under a cross toolchain's CMAKE_FIND_ROOT_PATH: the prefix is already the target's.
find_package(dnnl 3.7 CONFIG REQUIRED PATHS ${QUORVANE_ONEDNN_DIR} NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)
message(STATUS "oneDNN: ${QUORVANE_ONEDNN_DIR}")
