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
