# cmake -DIN=<file> -DOUT=<cpp> -P embed_reciprocal.cmake: a reciprocal
# file's bytes as the array the library loads its built-in pair from.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR count "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${NAME}; do not edit.\n#include \"dispatch/replay_pair.h\"\n"
     "namespace qvx {\nconst unsigned char kBuiltInReciprocal[] = {${bytes}};\n"
     "const int32_t kBuiltInReciprocalSize = ${count};\n}  // namespace qvx\n")
