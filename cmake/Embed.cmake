# Embedding module resources: files become constant byte arrays in a generated C++ source whose
# one function registers them with RegisterModuleResource under a module's instance handle.
#
# ondrel_embed_resources(<target>
#   FUNCTION <name>                    void <name>(HINSTANCE module) is generated
#   RESOURCE <type> <name> <file>      one line per resource, as many as needed
#   ...)
#
# <type>: BITMAP for a .bmp file stored as a bitmap resource (the 14-byte file header is dropped,
# since a bitmap resource begins with its information header); a number for that numeric type,
# the bytes as they are; any other word for a resource type of that name (e.g. TYPELIB), the
# bytes as they are. <name>: a number for an integer name, anything else for a string name.
# <file> is relative to the calling folder. The target is a static library holding the source.

set(ONDREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(ondrel_embed_resources target)
  set(function_name "")
  set(entries "")
  set(files "")
  set(mode "")
  set(pending "")
  foreach(arg ${ARGN})
    if(arg STREQUAL "FUNCTION")
      set(mode function)
    elseif(arg STREQUAL "RESOURCE")
      if(pending)
        message(FATAL_ERROR "ondrel_embed_resources: incomplete RESOURCE '${pending}'")
      endif()
      set(mode resource)
      set(pending "")
      set(count 0)
    elseif(mode STREQUAL "function")
      set(function_name ${arg})
      set(mode "")
    elseif(mode STREQUAL "resource")
      math(EXPR count "${count} + 1")
      if(count EQUAL 3)
        get_filename_component(path ${arg} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND files ${path})
        list(APPEND entries "${pending}|${path}")
        set(pending "")
        set(mode "")
      elseif(pending)
        set(pending "${pending}|${arg}")
      else()
        set(pending "${arg}")
      endif()
    else()
      message(FATAL_ERROR "ondrel_embed_resources: unexpected argument '${arg}'")
    endif()
  endforeach()
  if(pending OR function_name STREQUAL "")
    message(FATAL_ERROR "ondrel_embed_resources: needs FUNCTION and complete RESOURCE lines")
  endif()

  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp)
  # The list goes to the generating step through a file: lists do not survive a command line.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cmake)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "set(ONDREL_EMBED_ENTRIES \"@entries@\")\n" @ONLY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DONDREL_EMBED_OUTPUT=${output} -DONDREL_EMBED_FUNCTION=${function_name}
            -DONDREL_EMBED_LIST=${list_file} -P ${ONDREL_EMBED_SCRIPT}
    DEPENDS ${files} ${list_file} ${ONDREL_EMBED_SCRIPT}
    COMMENT "Embedding resources for ${target}"
    VERBATIM)
  add_library(${target} STATIC ${output})
  target_link_libraries(${target} PUBLIC platform)
endfunction()

# Script mode: writes the source.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ONDREL_EMBED_OUTPUT)
  include(${ONDREL_EMBED_LIST})
  set(arrays "")
  set(calls "")
  set(index 0)
  foreach(entry ${ONDREL_EMBED_ENTRIES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 type)
    list(GET parts 1 name)
    list(GET parts 2 path)
    file(READ ${path} hex HEX)
    if(type STREQUAL "BITMAP")
      string(SUBSTRING "${hex}" 0 4 magic)
      if(NOT magic STREQUAL "424d")
        message(FATAL_ERROR "${path}: not a bitmap file")
      endif()
      string(SUBSTRING "${hex}" 28 -1 hex)
      set(type_expr "RT_BITMAP")
    elseif(type MATCHES "^[0-9]+$")
      set(type_expr "MakeIntResource(${type})")
    else()
      set(type_expr "\"${type}\"")
    endif()
    if(name MATCHES "^[0-9]+$")
      set(name_expr "MakeIntResource(${name})")
    else()
      set(name_expr "\"${name}\"")
    endif()
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    if(size EQUAL 0)
      message(FATAL_ERROR "${path}: empty resource")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 16 line_pattern)  # CMake's expressions have no {n}
    string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
    get_filename_component(file_name ${path} NAME)
    string(APPEND arrays "// ${file_name}\nalignas(8) const unsigned char kResource${index}[${size}] = {\n    ${bytes}\n};\n")
    string(APPEND calls "  RegisterModuleResource(module, ${type_expr}, ${name_expr}, kResource${index}, ${size});\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE ${ONDREL_EMBED_OUTPUT}.tmp
"// Generated at build time from the resource files; do not edit.
#include \"platform/Resources.h\"

namespace {
${arrays}}  // namespace

void ${ONDREL_EMBED_FUNCTION}(HINSTANCE module) {
${calls}}
")
  file(COPY_FILE ${ONDREL_EMBED_OUTPUT}.tmp ${ONDREL_EMBED_OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${ONDREL_EMBED_OUTPUT}.tmp)
endif()
