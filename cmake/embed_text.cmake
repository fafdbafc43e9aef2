# Turns a text file into a C++ source that defines `const char SYMBOL[]`.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hexlen)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n")
file(APPEND ${OUTPUT} "extern const char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n")
file(APPEND ${OUTPUT} "const char ${SYMBOL}[] = {${bytes}0x00};\n")
math(EXPR len "${hexlen} / 2")
file(APPEND ${OUTPUT} "const std::size_t ${SYMBOL}_size = ${len};\n")
