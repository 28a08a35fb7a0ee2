# The legally relevant software: what reads weights from the terminal, keeps
# the weighing record and prints the slip, and the identity code itself.
# Its version is bumped by hand whenever one of these files changes in a way
# that matters for the weights; its checksum follows every change by itself.
# Paths are relative to the source tree; the order is the checksum's order.
set(PONDRA_LEGAL_VERSION "1.0")
# The source tree; a project of its own that builds these sources (the fuzz
# targets) sets it before including this file.
if(NOT DEFINED PONDRA_SOURCE_ROOT)
  set(PONDRA_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
endif()
set(PONDRA_LEGAL_SOURCES
  src/devices/TerminalProtocol.h
  src/devices/TerminalProtocol.cpp
  src/devices/TerminalProfile.h
  src/devices/TerminalProfile.cpp
  src/devices/TerminalFamilies.cpp
  src/weighing/Telegram.h
  src/weighing/Telegram.cpp
  src/weighing/WeighingRecord.h
  src/weighing/WeighingRecord.cpp
  src/weighing/WeighingRules.h
  src/weighing/WeighingRules.cpp
  src/weighing/WeighingStore.h
  src/weighing/WeighingStore.cpp
  src/printing/DocumentPrint.h
  src/printing/DocumentPrint.cpp
  src/printing/SectionRenderer.h
  src/printing/SectionRenderer.cpp
  src/printing/ValueFormat.h
  src/printing/ValueFormat.cpp
  src/frame/TareDate.h
  src/frame/TareDate.cpp
  src/frame/TextRules.h
  src/frame/TextRules.cpp
  src/frame/SoftwareIdentity.h
  src/frame/SoftwareIdentity.cpp
  src/frame/SoftwareSeal.h
  src/frame/SoftwareSeal.cpp
  src/frame/seal/main.cpp
  cmake/LegalSoftware.cmake
  cmake/LegalChecksum.cmake)

# A listed file that is not (yet) in the tree is left out with a warning.
set(PONDRA_LEGAL_PRESENT "")
foreach(f ${PONDRA_LEGAL_SOURCES})
  if(EXISTS ${PONDRA_SOURCE_ROOT}/${f})
    list(APPEND PONDRA_LEGAL_PRESENT ${f})
  else()
    message(WARNING "legally relevant source ${f} is missing; the checksum leaves it out")
  endif()
endforeach()

# LegalIdentity.cpp (version, checksum, file list) for target; rebuilt
# whenever a listed file changes, and only that one small file compiles again.
function(pondra_legal_identity target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/LegalIdentity.cpp)
  set(deps "")
  foreach(f ${PONDRA_LEGAL_PRESENT})
    list(APPEND deps ${PONDRA_SOURCE_ROOT}/${f})
  endforeach()
  string(REPLACE ";" "|" files "${PONDRA_LEGAL_PRESENT}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PONDRA_SOURCE_ROOT} -DFILES=${files}
            -DVERSION=${PONDRA_LEGAL_VERSION} -DOUTPUT=${out} -P ${PONDRA_SOURCE_ROOT}/cmake/LegalChecksum.cmake
    DEPENDS ${deps}
    COMMENT "Checksum of the legally relevant software"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

if(PONDRA_FUZZ) # no programs to seal there
  return()
endif()

# pondra-seal writes the SHA-256 of a linked executable into its seal area
# (src/frame/SoftwareSeal.h); only Qt Core, so it is ready early.
add_executable(pondra-seal ${PONDRA_SOURCE_ROOT}/src/frame/seal/main.cpp ${PONDRA_SOURCE_ROOT}/src/frame/SoftwareSeal.cpp)
target_include_directories(pondra-seal PRIVATE ${PONDRA_SOURCE_ROOT}/src/frame)
target_link_libraries(pondra-seal PRIVATE Qt6::Core)

# Seals a program after every link. The program must call
# softwareIdentityProblem() (it checks the seal at start).
function(pondra_seal target)
  add_dependencies(${target} pondra-seal)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:pondra-seal> $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
