# What `cmake --install` puts where: the program, the manual page, the
# README, the licence and the release notes, and the samples to try it
# on. Tests, the fuzz target, the samples' generator and the test doubles
# have no install rule at all. The version is project()'s alone; nothing
# here reads the Debian packaging, which lives in debian/ and builds from
# the release tarball.

include(GNUInstallDirs)

install(TARGETS zubo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# A stripped install (`--strip`) also drops the compiler's notes, which
# strip without arguments keeps, as Debian's own tools do.
if(CMAKE_STRIP AND NOT WIN32)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zubo\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT program)
endif()
install(FILES samples/customers.ebc samples/pctext.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT program)
install(FILES doc/zubo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
install(FILES README.md LICENSE NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)

if(WIN32)
  return()
endif()

# Debian's hardening: the dynamic linker resolves every symbol at start,
# so that the whole table of them can be made read-only.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(zubo PRIVATE LINKER:-z,relro LINKER:-z,now)
endif()

# The manual page's footer names the version, which is project()'s.
file(STRINGS doc/zubo.1 manualSystem REGEX "^\\.Os ")
if(NOT manualSystem STREQUAL ".Os zubo ${PROJECT_VERSION}")
  message(FATAL_ERROR "doc/zubo.1 has \"${manualSystem}\", not \".Os zubo ${PROJECT_VERSION}\"")
endif()
