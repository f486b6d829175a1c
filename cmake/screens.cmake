# The door's own screens: scrambled from their plain sources by vxsetup, into
# ${CMAKE_BINARY_DIR}/screens, where the demo and the tests find them.
if(TARGET vxsetup)
  # vxsetup finds the sources here when it runs from the build tree.
  target_compile_definitions(vxsetup PRIVATE
    VXSETUP_SOURCE_SCREENS="${CMAKE_SOURCE_DIR}/screens"
    VXSETUP_SOURCE_SAMPLE="${CMAKE_SOURCE_DIR}/examples/board")

  set(VERDAX_SCREEN_SOURCES opening.ans opening.rip help.ans help.rip
      secsorry.ans secsorry.rip forced.ans forced.rip)
  list(TRANSFORM VERDAX_SCREEN_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/screens/
       OUTPUT_VARIABLE verdax_screen_inputs)
  set(VERDAX_SCREENS_DIR ${CMAKE_BINARY_DIR}/screens)
  set(verdax_screen_outputs)
  foreach(name mx010.001 mx020.002 mx030.003 mx040.004
          secsorry.ans secsorry.rip forced.ans forced.rip)
    list(APPEND verdax_screen_outputs ${VERDAX_SCREENS_DIR}/${name})
  endforeach()
  add_custom_command(
    OUTPUT ${verdax_screen_outputs}
    COMMAND vxsetup screens build ${CMAKE_SOURCE_DIR}/screens ${VERDAX_SCREENS_DIR}
    DEPENDS vxsetup ${verdax_screen_inputs}
    COMMENT "Scrambling the door's screens"
    VERBATIM)
  add_custom_target(verdax_screens ALL DEPENDS ${verdax_screen_outputs})
endif()
