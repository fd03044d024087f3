# Export tables of our stdcall libraries (see kelvarin/export_table.txt): one line an export with
# the bytes of its arguments on 32-bit Windows and, for an export under its decorated name,
# "decorated". apply_export_table(target table dll) gives the library exactly these exports:
#   Windows: a module definition for the linker, and an import library made by dlltool that maps
#            the stdcall symbols (_SetGain@4) to the export names (SetGain);
#   Linux:   a version script exporting the plain names and nothing else.
function(apply_export_table target table dll)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines REGEX "^[A-Za-z]")
  set(def "LIBRARY ${dll}\nEXPORTS\n")
  set(import "LIBRARY ${dll}\nEXPORTS\n")
  set(map "{\n  global:\n")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z0-9_]+) +([0-9]+)( +decorated)?" _ "${line}")
    set(name ${CMAKE_MATCH_1})
    set(bytes ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_3)
      string(APPEND def "  _${name}@${bytes} = ${name}@${bytes}\n")
      string(APPEND import "  ${name}@${bytes} == _${name}@${bytes}\n")
    else()
      string(APPEND def "  ${name} = ${name}@${bytes}\n")
      string(APPEND import "  ${name}@${bytes}\n")
    endif()
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local: *;\n};\n")

  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${target})
  file(CONFIGURE OUTPUT ${out}.def CONTENT "${def}")
  file(CONFIGURE OUTPUT ${out}-import.def CONTENT "${import}")
  file(CONFIGURE OUTPUT ${out}.map CONTENT "${map}")
  if(WIN32)
    target_sources(${target} PRIVATE ${out}.def)
    find_program(KELVARIN_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool dlltool REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${KELVARIN_DLLTOOL} -k -d ${out}-import.def -l $<TARGET_LINKER_FILE:${target}>
      COMMENT "Import library of ${dll}")
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${out}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out}.map)
  endif()
endfunction()
