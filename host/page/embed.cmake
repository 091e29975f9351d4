# Writes OUTPUT: a C++ source that defines one function per script, returning its text.
# Usage: cmake -DOUTPUT=file.cpp -DSCRIPTS=name=path,name=path -P embed.cmake
set(body "// Generated from the files in host/page; edit those.\n#include \"host/page/page_scripts.h\"\n\nnamespace pavaro::host::page {\n")
string(REPLACE "," ";" entries "${SCRIPTS}")
foreach(entry IN LISTS entries)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" text)
  string(APPEND body "\nstd::string_view ${name}() {\n  return R\"pavaro_js(${text})pavaro_js\";\n}\n")
endforeach()
string(APPEND body "\n}  // namespace pavaro::host::page\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
