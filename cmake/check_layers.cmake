# Fails when a source file includes a header of a layer above its own. Run by the build (the
# layer_check target) over the source tree, and by the suite over a tree with such an include.
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_layers.cmake
#
# Each folder may include its own headers and those of the folders listed after it; a folder
# not listed (tests/, fuzz/, bench/) may include any. The libraries in CMakeLists.txt link the
# same way.
cmake_minimum_required(VERSION 3.20)

set(GMF_LAYERS
  "common"
  "platform/threads common"
  "platform/io platform/threads common"
  "platform/ui platform/io platform/threads common"
  "platform/win32 platform/ui platform/io platform/threads common"
  "front platform/win32 platform/ui platform/io platform/threads common"
  "model common"
  "gltf model platform/threads common"
  "ardune front gltf model platform/win32 platform/ui platform/io platform/threads common"
  "belmire front gltf model platform/win32 platform/ui platform/io platform/threads common")
# The folders an include is told by: any include under them must be allowed.
set(GMF_LAYER_ROOTS common platform front model gltf ardune belmire tests fuzz bench)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The layer folder of an include path: the longest listed folder it lies in, or its first part.
function(gmf_folder_of path out)
  set(best "")
  foreach(entry IN LISTS GMF_LAYERS)
    string(REPLACE " " ";" words "${entry}")
    list(GET words 0 folder)
    string(LENGTH "${folder}" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    string(LENGTH "${best}" bestLength)
    if(head STREQUAL folder AND length GREATER bestLength)
      string(LENGTH "${path}" pathLength)
      if(pathLength GREATER length)
        string(SUBSTRING "${path}" ${length} 1 next)
        if(next STREQUAL "/")
          set(best "${folder}")
        endif()
      endif()
    endif()
  endforeach()
  if(best STREQUAL "")
    string(REGEX REPLACE "/.*" "" best "${path}")
  endif()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(entry IN LISTS GMF_LAYERS)
  string(REPLACE " " ";" allowed "${entry}")
  list(GET allowed 0 folder)
  file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue()
      endif()
      gmf_folder_of("${included}" target)
      string(REGEX REPLACE "/.*" "" root "${included}")
      if(NOT root IN_LIST GMF_LAYER_ROOTS)
        continue()
      endif()
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(REPLACE ";" ", " listed "${allowed}")
        string(APPEND violations "\n  ${shown} includes ${included}: ${folder}/ may include only ${listed}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that run up a layer:${violations}")
endif()
