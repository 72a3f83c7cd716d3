# The Chinese word segmenter of the wiki search (cppjieba: header-only C++) and its standard
# dictionaries, taken from the npm package nodejieba at a pinned version. The tarball is
# fetched with `npm pack` (no install, no scripts: the package's node addon is never built)
# and checked against its pinned SHA-512 before anything is unpacked from it.
#
# Gives the interface library fw_cppjieba, and copies the dictionaries the program loads to
# ${FW_JIEBA_DICT_DIR} (beside the program in the build tree) and installs them with it.

set(FW_NODEJIEBA_VERSION 3.5.8)
set(FW_NODEJIEBA_SHA512
    4c5883620115981810c00af5b158fb7abaf70a7db5ab13314cb03e2d3115a8a706aa0c09ba89c9116d20ea81f6fbb16130a25f916b2f963d52693ad65ded50f7)
set(FW_NODEJIEBA_TARBALL "" CACHE FILEPATH
    "A local copy of nodejieba-${FW_NODEJIEBA_VERSION}.tgz for builds without network; empty fetches it with npm pack")
# The files the segmenter loads: the dictionary, the user dictionary that comes with it and
# the hidden-Markov-model data for words missing from the dictionary.
set(FW_JIEBA_DICT_FILES jieba.dict.utf8 user.dict.utf8 hmm_model.utf8)
set(FW_JIEBA_DICT_DIR ${CMAKE_BINARY_DIR}/share/ferrowood/jieba CACHE INTERNAL "")

function(fw_unpack_nodejieba root)
  set(tgz ${root}/nodejieba-${FW_NODEJIEBA_VERSION}.tgz)
  if(FW_NODEJIEBA_TARBALL)
    file(COPY_FILE ${FW_NODEJIEBA_TARBALL} ${tgz})
  elseif(NOT EXISTS ${tgz})
    find_program(NPM npm REQUIRED)
    execute_process(
      COMMAND ${NPM} pack nodejieba@${FW_NODEJIEBA_VERSION} --pack-destination ${root} --ignore-scripts
              --loglevel=error
      WORKING_DIRECTORY ${root} RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${tgz})
      message(FATAL_ERROR "npm pack nodejieba@${FW_NODEJIEBA_VERSION} failed (${rc}); "
                          "set FW_NODEJIEBA_TARBALL to a local copy of the package")
    endif()
  endif()
  file(SHA512 ${tgz} got)
  if(NOT got STREQUAL FW_NODEJIEBA_SHA512)
    file(REMOVE ${tgz})
    message(FATAL_ERROR "nodejieba-${FW_NODEJIEBA_VERSION}.tgz does not have the pinned SHA-512 (got ${got})")
  endif()
  file(REMOVE_RECURSE ${root}/package)
  file(ARCHIVE_EXTRACT INPUT ${tgz} DESTINATION ${root}
       PATTERNS package/submodules/cppjieba/include package/submodules/cppjieba/deps/limonp/include
                package/submodules/cppjieba/dict)
  file(TOUCH ${root}/package/.unpacked)
endfunction()

set(_root ${CMAKE_BINARY_DIR}/_deps/nodejieba-${FW_NODEJIEBA_VERSION})
if(NOT EXISTS ${_root}/package/.unpacked)
  file(MAKE_DIRECTORY ${_root})
  fw_unpack_nodejieba(${_root})
endif()
set(_cppjieba ${_root}/package/submodules/cppjieba)

add_library(fw_cppjieba INTERFACE)
# Its headers are not ours: SYSTEM keeps their warnings out of our -Werror build.
target_include_directories(fw_cppjieba SYSTEM INTERFACE ${_cppjieba}/include ${_cppjieba}/deps/limonp/include)

include(GNUInstallDirs)
foreach(f IN LISTS FW_JIEBA_DICT_FILES)
  configure_file(${_cppjieba}/dict/${f} ${FW_JIEBA_DICT_DIR}/${f} COPYONLY)
  install(FILES ${_cppjieba}/dict/${f} DESTINATION ${CMAKE_INSTALL_DATADIR}/ferrowood/jieba)
endforeach()
