# cmake -DIN=<file> -DOUT=<inc> -P embed_reciprocal.cmake: a reciprocal
# file's bytes as a comma-separated list, for dispatch/built_in_reciprocal.cpp.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1,\n" bytes "${hex}")
file(WRITE ${OUT} "${bytes}")
