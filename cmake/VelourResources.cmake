# velour_embed_resources(<target> <type> <id> <file> [<type> <id> <file> ...])
#
# Embeds each file in the executable <target> as a program resource of that
# type (such as XML, IMAGE, VELOUR) and numeric id. A source is generated at
# build time (cmake/EmbedResources.cmake) holding the bytes and a static
# object that registers the table with plat::RegisterProgramResources before
# main runs; plat::FindProgramResource looks the blobs up.
function(velour_embed_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR rest "${count} % 3")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "velour_embed_resources: expected <type> <id> <file> triples")
  endif()
  set(lines "")
  set(deps "")
  while(args)
    list(POP_FRONT args type id file)
    get_filename_component(path "${file}" ABSOLUTE)
    string(APPEND lines "${type}|${id}|${path}\n")
    list(APPEND deps "${path}")
  endwhile()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  # Rewritten only when the list changes, so a re-configure rebuilds nothing.
  file(WRITE ${dir}/list.new "${lines}")
  configure_file(${dir}/list.new ${dir}/list.txt COPYONLY)
  set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake)
  add_custom_command(
    OUTPUT ${dir}/resources.cpp
    COMMAND ${CMAKE_COMMAND} -DLIST=${dir}/list.txt -DOUT=${dir}/resources.cpp -P ${script}
    DEPENDS ${deps} ${dir}/list.txt ${script}
    COMMENT "Embedding program resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/resources.cpp)
endfunction()

# velour_embed_packages(<target> [LIBRARY <folder>] [APPLICATION <folder>])
#
# Packs each folder with velour_pack at build time and embeds the package in
# <target> as the program resource "VELOUR" 10000 (the library's side) or
# 10001 (the application's): the store a program reads with the resource type
# ResTypeRcPackage.
function(velour_embed_packages target)
  cmake_parse_arguments(P "" "LIBRARY;APPLICATION" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_packages)
  set(triples "")
  foreach(side LIBRARY APPLICATION)
    if(NOT P_${side})
      continue()
    endif()
    get_filename_component(folder "${P_${side}}" ABSOLUTE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
    if(side STREQUAL "LIBRARY")
      set(id 10000)
    else()
      set(id 10001)
    endif()
    set(package ${dir}/${id}.res)
    add_custom_command(
      OUTPUT ${package}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND velour_pack ${folder} ${package}
      DEPENDS velour_pack ${files}
      COMMENT "Packing ${folder}"
      VERBATIM)
    list(APPEND triples VELOUR ${id} ${package})
  endforeach()
  if(NOT triples)
    message(FATAL_ERROR "velour_embed_packages: name a LIBRARY or APPLICATION folder")
  endif()
  velour_embed_resources(${target} ${triples})
endfunction()
