# Run by CPack on the staged files, before the package is made: removes the
# .comment section (the compilers' names and versions) from every program, as
# Debian's own packaging tools do. Every ELF file of the package is a program,
# wherever the installation puts it.
if(NOT CPACK_TALMERO_OBJCOPY)
  message(FATAL_ERROR "objcopy is needed to make the package (binutils)")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND "${CPACK_TALMERO_OBJCOPY}" --remove-section=.comment "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy could not remove the .comment section of ${file}")
  endif()
endforeach()
