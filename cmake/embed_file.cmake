# Writes the C++ source OUTPUT that defines the bytes of the file INPUT as
# `const unsigned char SYMBOL[]` and their count as `const std::size_t SYMBOL_size` in namespace orvane.
# Given INLINE_MARKER and INLINE_FILE, the text file INPUT has the line INLINE_MARKER replaced by
# the text of INLINE_FILE first (a script inlined into a page: it must not close its element).
if(DEFINED INLINE_MARKER)
  file(READ "${INPUT}" page)
  file(READ "${INLINE_FILE}" inlined)
  string(FIND "${page}" "${INLINE_MARKER}" at)
  string(TOLOWER "${inlined}" inlined_lower)
  string(FIND "${inlined_lower}" "</script" closes)
  if(at EQUAL -1 OR NOT closes EQUAL -1)
    message(FATAL_ERROR "cannot inline ${INLINE_FILE} into ${INPUT}")
  endif()
  string(REPLACE "${INLINE_MARKER}" "${inlined}" page "${page}")
  file(WRITE "${OUTPUT}.page" "${page}")
  set(INPUT "${OUTPUT}.page")
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 32 bytes keep the generated file readable.
string(REPEAT "0x..," 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT} at build time.\n"
  "#include <cstddef>\n\n"
  "namespace orvane {\n\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}};\n"
  "const std::size_t ${SYMBOL}_size = sizeof(${SYMBOL});\n\n"
  "}  // namespace orvane\n")
