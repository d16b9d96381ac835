# Writes a C++ source that holds text files as constants, so a program
# carries its page's code and styles inside it (nothing to find at run time).
#   cmake -DOUTPUT=file.cpp -DNAMES="a|b" -DFILES="x.html|y.js" -P embed_text.cmake
# Each file becomes `extern const std::string_view <name>`.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Written by cmake/embed_text.cmake from the files named below; do not edit.\n#include <string_view>\n\n")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ ${file} content)
  # A raw literal's end must not occur in the text.
  string(FIND "${content}" ")KANTREL_TEXT\"" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw literal's end marker")
  endif()
  string(APPEND text "// ${file}\nextern const std::string_view ${name};\nconst std::string_view ${name} = R\"KANTREL_TEXT(${content})KANTREL_TEXT\";\n\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
