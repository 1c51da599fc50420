# Writes a C++ file holding the bytes of a file:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=Name.h -DSYMBOL=kName -P EmbedFile.cmake
# defines zelvora::server::SYMBOL (the bytes) and SYMBOLSize (their count).
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Made by EmbedFile.cmake from ${INPUT}; do not edit.
#include \"${HEADER}\"

namespace zelvora::server {

extern const char ${SYMBOL}[] = {
    ${bytes}0};
extern const size_t ${SYMBOL}Size = ${size};

} // namespace zelvora::server
")
