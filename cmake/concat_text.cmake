# Concatenates the files of INPUTS (a ;-list) into OUTPUT, in the given order.
# With MARK set, each file is preceded by a line "MARK <file name>".
file(WRITE ${OUTPUT} "")
foreach(f ${INPUTS})
  file(READ ${f} content)
  if(DEFINED MARK)
    get_filename_component(name ${f} NAME)
    file(APPEND ${OUTPUT} "${MARK} ${name}\n")
  endif()
  file(APPEND ${OUTPUT} "${content}\n")
endforeach()
