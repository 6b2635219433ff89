# Writes the C++ source OUTPUT that defines the bytes of the file INPUT as
# `const unsigned char SYMBOL[]` and their count as `const std::size_t SYMBOL_size` in namespace orvane.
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
