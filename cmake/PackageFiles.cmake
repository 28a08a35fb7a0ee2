# Run while installing (see Packaging.cmake): writes the gzipped man pages
# into PONDRA_MAN_DIR and the gzipped changelog into PONDRA_DOC_DIR.
# help2man reads each program's --help in the C.UTF-8 locale, so the pages do
# not depend on the language of the build machine.
find_program(PONDRA_HELP2MAN help2man)
find_program(PONDRA_GZIP gzip)
if(NOT PONDRA_HELP2MAN OR NOT PONDRA_GZIP)
  message(FATAL_ERROR "help2man and gzip make the man pages (scripts/install-deps installs them)")
endif()
file(MAKE_DIRECTORY ${PONDRA_MAN_DIR} ${PONDRA_DOC_DIR})

# gzip -9n: no name or time stamp in the file, as Debian wants it.
function(pondra_gzip file)
  execute_process(COMMAND ${PONDRA_GZIP} -9nf ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
  message(STATUS "Installing: ${file}.gz")
endfunction()

set(PONDRA_MAN_NAME_pondra-admin "set-up and upkeep of a Pondra installation")
set(PONDRA_MAN_NAME_pondra-server "terminal server of the Pondra weighbridge")
set(PONDRA_MAN_NAME_haltor "stop the running Pondra terminal server")

foreach(entry ${PONDRA_MAN_PROGRAMS})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 program)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
      ${PONDRA_HELP2MAN} --no-info --no-discard-stderr --section=1 --locale=C.UTF-8
      --version-string=${PONDRA_VERSION} "--name=${PONDRA_MAN_NAME_${name}}"
      -o ${PONDRA_MAN_DIR}/${name}.1 ${program}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man ${name}: ${err}")
  endif()
  pondra_gzip(${PONDRA_MAN_DIR}/${name}.1)
endforeach()

foreach(name ${PONDRA_WRITTEN_MAN})
  file(COPY_FILE ${PONDRA_SOURCE_DIR}/data/debian/${name}.1 ${PONDRA_MAN_DIR}/${name}.1)
  pondra_gzip(${PONDRA_MAN_DIR}/${name}.1)
endforeach()

file(COPY_FILE ${PONDRA_CHANGELOG} ${PONDRA_DOC_DIR}/changelog)
pondra_gzip(${PONDRA_DOC_DIR}/changelog)
