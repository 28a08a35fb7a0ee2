# cmake -DSOURCE_DIR=... -DFILES=a|b|c -DVERSION=1.0 -DOUTPUT=LegalIdentity.cpp -P LegalChecksum.cmake
# The checksum is the SHA-256 of the lines "<sha256 of file>  <path>\n", one per
# file in list order: the same as `sha256sum a b c | sha256sum` in SOURCE_DIR.
string(REPLACE "|" ";" files "${FILES}")
set(lines "")
foreach(f ${files})
  file(SHA256 ${SOURCE_DIR}/${f} h)
  string(APPEND lines "${h}  ${f}\n")
endforeach()
string(SHA256 checksum "${lines}")
file(WRITE ${OUTPUT} "// Written by cmake/LegalChecksum.cmake; do not edit.
namespace pondra::legalbuild {
extern const char version[] = \"${VERSION}\";
extern const char checksum[] = \"${checksum}\";
extern const char files[] = \"${files}\";
}
")
