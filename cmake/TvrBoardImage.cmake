# cmake -P: the object of the installed board library (libTvrKivoMsBoard.a). The board archive's objects
# are joined into one relocatable object (ld -r), in which every defined hidden name is made local: an
# application that links the library reaches the board API's exported names and nothing else, and its
# own names cannot clash with ours. Weak hidden names (inline functions and template instances, in COMDAT
# groups) stay as they are, since the final link may keep another object's copy of their group.
#
# Variables: LINKER, OBJCOPY, READELF (tools), ARCHIVE (input), OUTPUT (the object written).
foreach(variable LINKER OBJCOPY READELF ARCHIVE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "TvrBoardImage.cmake needs -D${variable}=...")
  endif()
endforeach()

set(joined ${OUTPUT}.joined)
execute_process(COMMAND ${LINKER} -r --whole-archive ${ARCHIVE} --no-whole-archive -o ${joined}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ld -r of ${ARCHIVE} failed")
endif()

execute_process(COMMAND ${READELF} -sW ${joined} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf -s of ${joined} failed")
endif()
# Lines: "Num: Value Size Type Bind Vis Ndx Name".
string(REPLACE "\n" ";" lines "${table}")
set(hidden "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +GLOBAL +HIDDEN +([0-9]+) +([^ ]+)$")
    string(APPEND hidden "${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.local "${hidden}")

execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OUTPUT}.local ${joined} ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy of ${joined} failed")
endif()
file(REMOVE ${joined})
