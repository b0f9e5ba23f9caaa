# Writes a Ninja file that compiles, syntax only, every source of the unity batches of a
# configured build directory on its own (but the first of each batch, which the build
# compiles as if alone), and every header that has no source of its own
# (a one-line file that includes it), each with the flags of its batch or of a source
# beside it. A file that leans on what a batch neighbour included fails there as it would
# in a build without unity batches, at a fraction of that build's cost.
#
#   cmake -DBUILD_DIR=<configured build directory> -DSOURCE_DIR=<repository> -P CheckIncludes.cmake
#   ninja -C <BUILD_DIR>/include-check
#
# Needs only the configure step (the compile commands and the batch files); no source
# includes generated files. Ninja keeps each file's dependencies, so a second run checks
# only what changed; the compiler cache, if the build uses one, makes a fresh build
# directory's check cheap for files checked before.

cmake_minimum_required(VERSION 3.25)

if(NOT BUILD_DIR OR NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckIncludes.cmake: set BUILD_DIR and SOURCE_DIR")
endif()
set(out_dir "${BUILD_DIR}/include-check")
file(READ "${BUILD_DIR}/compile_commands.json" commands)

# Through the build's compiler cache, when it has one: a file checked before with the same
# text and flags then costs nothing (failures are never cached).
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" launcher REGEX "^CCACHE_PROGRAM:[A-Z]*=")
string(REGEX REPLACE "^CCACHE_PROGRAM:[A-Z]*=" "" launcher "${launcher}")
if(launcher MATCHES "NOTFOUND$")
  set(launcher "")
endif()

# Text for a Ninja file: "$" escaped; in paths also " " and ":".
function(ninja_escape text result)
  string(REPLACE "$" "$$" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()
function(ninja_path path result)
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE " " "$ " path "${path}")
  string(REPLACE ":" "$:" path "${path}")
  set(${result} "${path}" PARENT_SCOPE)
endfunction()

# Commands run in the compile commands' directory; stamps and dependency files are written
# beside the Ninja file.
ninja_escape("${out_dir}" escaped_out_dir)
string(CONCAT ninja "rule check\n"
          "  command = cd $dir && $flags -w -fsyntax-only -MD -MF '${escaped_out_dir}/$out.d' -MT $out $in"
          " && touch '${escaped_out_dir}/$out'\n"
          "  depfile = $out.d\n"
          "  deps = gcc\n"
          "  description = Checking includes of $in\n\n")
set(stamps "")

# One check named `name` of `file` with `flags`, run in `directory`. (Functions, not
# macros: a macro would unescape the \" of the flags.)
function(add_check name file flags directory)
  string(REGEX REPLACE "[/.]" "_" stamp "${name}")
  ninja_path("${file}" escaped_file)
  ninja_escape("${flags}" escaped_flags)
  ninja_path("${directory}" escaped_directory)
  string(APPEND ninja "build ${stamp}.ok: check ${escaped_file}\n"
                      "  flags = ${escaped_flags}\n  dir = ${escaped_directory}\n")
  list(APPEND stamps "${stamp}.ok")
  set(ninja "${ninja}" PARENT_SCOPE)
  set(stamps "${stamps}" PARENT_SCOPE)
endfunction()

# Remembers `flags` for the headers a source includes, by the source's folder and each
# header's name (the first includer wins), and for the source's folder.
function(remember_flags source flags directory)
  get_filename_component(folder "${source}" DIRECTORY)
  if(NOT DEFINED "flags_in_${folder}")
    set("flags_in_${folder}" "${flags}" PARENT_SCOPE)
    set("directory_in_${folder}" "${directory}" PARENT_SCOPE)
  endif()
  file(STRINGS "${source}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"(.*/)?([^/]*)\".*$" "\\2" name "${line}")
    foreach(key "${folder}|${name}" "|${name}")
      if(NOT DEFINED "flags_for_${key}")
        set("flags_for_${key}" "${flags}")
        set("flags_for_${key}" "${flags}" PARENT_SCOPE)
        set("directory_for_${key}" "${directory}" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()

string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON entry GET "${commands}" ${index})
  string(JSON file GET "${entry}" file)
  string(JSON command GET "${entry}" command)
  string(JSON directory GET "${entry}" directory)
  if(file MATCHES "_autogen/")
    continue()
  endif()
  string(REGEX REPLACE " -o [^ ]+ -c [^ ]+$" "" flags "${command}")
  if(launcher)
    set(flags "${launcher} ${flags}")
  endif()
  if(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
    file(STRINGS "${file}" lines REGEX "^#include \"")
    set(first TRUE)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
      remember_flags("${source}" "${flags}" "${directory}")
      # The first source of a batch sees nothing before it: the build itself checks it.
      # A source of several targets is checked once.
      if(NOT first AND NOT DEFINED "checked_${source}")
        file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
        add_check("${relative}" "${source}" "${flags}" "${directory}")
      endif()
      set("checked_${source}" TRUE)
      set(first FALSE)
    endforeach()
  else()
    remember_flags("${file}" "${flags}" "${directory}")
  endif()
endforeach()

# Headers with a source of the same name are checked by it (every source includes its own
# header first). The others get the flags of a source that includes them, preferably one
# beside them, else those of a source in their folder.
file(GLOB_RECURSE headers LIST_DIRECTORIES false
     "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/bench/*.h")
foreach(header IN LISTS headers)
  string(REGEX REPLACE "\\.h$" ".cpp" own_source "${header}")
  if(EXISTS "${own_source}")
    continue()
  endif()
  get_filename_component(folder "${header}" DIRECTORY)
  get_filename_component(name "${header}" NAME)
  unset(flags)
  foreach(key "flags_for_${folder}|${name}" "flags_for_|${name}" "flags_in_${folder}")
    if(DEFINED "${key}")
      set(flags "${${key}}")
      string(REPLACE "flags_" "directory_" directory_key "${key}")
      set(directory "${${directory_key}}")
      break()
    endif()
  endforeach()
  if(NOT DEFINED flags)
    continue() # a folder this build does not compile
  endif()
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${header}")
  set(stub "${out_dir}/headers/${relative}.cpp")
  set(stub_text "#include \"${header}\"\n")
  unset(old_text)
  if(EXISTS "${stub}")
    file(READ "${stub}" old_text)
  endif()
  if(NOT old_text STREQUAL stub_text)
    file(WRITE "${stub}" "${stub_text}")
  endif()
  add_check("${relative}" "${stub}" "${flags}" "${directory}")
endforeach()

list(LENGTH stamps total)
string(REPLACE ";" " " all_stamps "${stamps}")
string(APPEND ninja "\nbuild all: phony ${all_stamps}\ndefault all\n")
file(WRITE "${out_dir}/build.ninja.new" "${ninja}")
file(COPY_FILE "${out_dir}/build.ninja.new" "${out_dir}/build.ninja" ONLY_IF_DIFFERENT)
file(REMOVE "${out_dir}/build.ninja.new")
message(STATUS "Include check: ${total} files in ${out_dir}")
