# Concatenates the files of INPUTS (a ;-list) into OUTPUT, in the given order.
file(WRITE ${OUTPUT} "")
foreach(f ${INPUTS})
  file(READ ${f} content)
  file(APPEND ${OUTPUT} "${content}\n")
endforeach()
