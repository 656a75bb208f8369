# The outside programs of the proxy engine, from Debian's shadowsocks-libev,
# simple-obfs and privoxy, placed where the engine looks for them: obscure/
# and proxy/ beside the Pelmora executable, with the auto-config template at
# proxy/proxy.pac. They are links to the system's programs, so the system's
# updates reach them. A program that is not installed is left out; the engine
# then reports it as missing.

# PELMORA_PROGRAM_DIR (the top CMakeLists.txt): the installed program folder.

set(_outside_programs
  "obscure/ss-local=ss-local"
  "obscure/ss-tunnel=ss-tunnel"
  "obscure/obfs-local=obfs-local"
  "proxy/privoxy=privoxy")

set(_outside_links)
set(_outside_commands)
foreach(entry ${_outside_programs})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 place)
  list(GET pair 1 name)
  string(MAKE_C_IDENTIFIER "PELMORA_PROGRAM_${name}" var)
  find_program(${var} ${name} PATHS /usr/bin /usr/sbin NO_CACHE)
  if(NOT ${var})
    message(STATUS "Pelmora: ${name} not found; install it with scripts/setup.sh")
    continue()
  endif()
  get_filename_component(dir "${place}" DIRECTORY)
  set(link "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${place}")
  add_custom_command(OUTPUT "${link}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dir}"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${${var}}" "${link}"
    COMMENT "Linking ${place} to ${${var}}" VERBATIM)
  list(APPEND _outside_links "${link}")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PELMORA_PROGRAM_DIR}/${place}\")
    get_filename_component(dir \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${dir}\")
    set(target \"${${var}}\")
    # Installed among the system's programs, the link is relative (as Debian
    # keeps links within /usr).
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND target MATCHES \"^/usr/\")
      file(RELATIVE_PATH target \"/usr/${PELMORA_PROGRAM_DIR}/${dir}\" \"\${target}\")
    endif()
    message(STATUS \"Installing: \${link} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)")
endforeach()

set(_pac_template "${CMAKE_CURRENT_SOURCE_DIR}/outside/proxy.pac")
set(_pac_copy "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/proxy/proxy.pac")
add_custom_command(OUTPUT "${_pac_copy}"
  COMMAND ${CMAKE_COMMAND} -E copy "${_pac_template}" "${_pac_copy}"
  DEPENDS "${_pac_template}" VERBATIM)
install(FILES "${_pac_template}" DESTINATION "${PELMORA_PROGRAM_DIR}/proxy")

add_custom_target(pelmora_outside_programs ALL DEPENDS ${_outside_links} "${_pac_copy}")
