# Helpers shared by every area's CMakeLists.

set(KB_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)

# Unity builds compile each library in batches of sources, so the heavy headers (Qt,
# nlohmann-json, FFmpeg) are parsed once per batch instead of once per file. Off by
# default for quick incremental builds; scripts/test and scripts/run turn it on.
option(KESTRELBLOOM_UNITY_BUILD "Compile the libraries in unity batches" OFF)

# kb_add_library(<name> SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
# One static library per area; headers are included as "<area>/<File>.h" from src/.
function(kb_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KB_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KESTRELBLOOM_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# Fails the configure step when <target> links a library it must not depend on.
function(kb_forbid_link target forbidden)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(ilinks ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS links ilinks)
    if(lib STREQUAL forbidden)
      message(FATAL_ERROR "${target} must not link ${forbidden}")
    endif()
  endforeach()
endfunction()
