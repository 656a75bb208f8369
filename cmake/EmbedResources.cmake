# Script mode: writes OUT, a C++ source holding the files listed in LIST
# (lines "type|id|path") as program resources. See VelourResources.cmake.
file(STRINGS ${LIST} entries)
set(blobs "")
set(table "")
set(index 0)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 id)
  list(GET parts 2 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps an empty file a valid array; size leaves it out.
  string(APPEND blobs "const unsigned char kBlob${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${type}\", ${id}u, kBlob${index}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from ${LIST}; do not edit.
#include \"plat/program_resources.h\"

namespace {
${blobs}
const plat::ProgramResource kTable[] = {
${table}};

struct Registrar {
    Registrar() { plat::RegisterProgramResources(kTable, sizeof(kTable) / sizeof(kTable[0])); }
} registrar;
}  // namespace
")
file(RENAME ${OUT}.tmp ${OUT})
