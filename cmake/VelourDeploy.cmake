# Where the programs find what they read: res/ and velour/ beside the
# executables, in the build tree and in an installed tree.

# Build tree: copied beside the executables whenever a file changes. A copy,
# not a link: a program writes into its velour folder (imported velours).
file(GLOB_RECURSE VELOUR_DEPLOY_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/res/* ${PROJECT_SOURCE_DIR}/velour/*)
set(VELOUR_DEPLOY_STAMP ${CMAKE_BINARY_DIR}/velour_deploy.stamp)
add_custom_command(
  OUTPUT ${VELOUR_DEPLOY_STAMP}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/res ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/res
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/velour ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/velour
  COMMAND ${CMAKE_COMMAND} -E touch ${VELOUR_DEPLOY_STAMP}
  DEPENDS ${VELOUR_DEPLOY_FILES}
  COMMENT "Placing res/ and velour/ beside the programs"
  VERBATIM)
add_custom_target(velour_deploy ALL DEPENDS ${VELOUR_DEPLOY_STAMP})
# Building any program or the library alone places them too.
foreach(target VelourUI Pelmora VelourUIExternal)
  if(TARGET ${target})
    add_dependencies(${target} velour_deploy)
  endif()
endforeach()

# Installed tree, relocatable: the programs, res/, velour/ and the library in
# the program folder, the library found through a relative run path.
set(VELOUR_INSTALL_BIN ${PELMORA_PROGRAM_DIR})
set(VELOUR_INSTALL_LIB ${PELMORA_PROGRAM_DIR})
install(TARGETS VelourUI LIBRARY DESTINATION ${VELOUR_INSTALL_LIB})
foreach(target Pelmora VelourUIExternal)
  if(TARGET ${target})
    # The build tree has the same layout, so the build uses the same run
    # path: rewriting a longer build path at install left an empty entry
    # (the current directory) in the build tree's programs.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${target} RUNTIME DESTINATION ${VELOUR_INSTALL_BIN})
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/ DESTINATION ${VELOUR_INSTALL_BIN}/res)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/velour/ DESTINATION ${VELOUR_INSTALL_BIN}/velour)
