# What `cmake --install` puts where, and the Debian package that
# `cpack -G DEB` makes of it.
#
# Plain installs get the program, the manual page, the README and the
# licence, and the samples to try it on. The package holds the program,
# the samples and the files Debian asks for instead of the README and the
# licence: the manual page compressed, the copyright file in Debian's
# machine-readable form and the changelog. Tests, the fuzz target, the
# samples' generator and the test doubles have no install rule at all.

include(GNUInstallDirs)

install(TARGETS zubo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# A stripped install (`--strip`, and the package) also drops the compiler's
# notes, which strip without arguments keeps, as Debian's own tools do.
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
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)

if(WIN32)
  return()
endif()

# Debian's hardening: the dynamic linker resolves every symbol at start,
# so that the whole table of them can be made read-only.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(zubo PRIVATE LINKER:-z,relro LINKER:-z,now)
endif()

# The package's version is the changelog's latest entry; the two must not
# drift apart.
file(STRINGS debian/changelog changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^zubo \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog begins with \"${changelogTop}\", not with version ${PROJECT_VERSION}")
endif()

# The manual page's footer names the version too.
file(STRINGS doc/zubo.1 manualSystem REGEX "^\\.Os ")
if(NOT manualSystem STREQUAL ".Os zubo ${PROJECT_VERSION}")
  message(FATAL_ERROR "doc/zubo.1 has \"${manualSystem}\", not \".Os zubo ${PROJECT_VERSION}\"")
endif()

# Debian compresses manual pages and changelogs with gzip -9, and -n keeps
# the name and time out of the file so that two builds give the same bytes.
set(debianFiles)
foreach(source doc/zubo.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${compressed}
    DEPENDS ${source} VERBATIM)
  list(APPEND debianFiles ${compressed})
endforeach()
add_custom_target(zubo_debian_files ALL DEPENDS ${debianFiles})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/zubo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zubo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zubo project")
set(CPACK_PACKAGE_CONTACT "zubo project <zubo-project@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paged hex dump of EBCDIC and code page 437 files")
# The long description as Debian shows it: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "zubo shows one file as a hexadecimal dump on the terminal, sixteen bytes"
  "a line: the offset, the bytes as hex pairs, and a text column drawn in"
  "the IBM PC's code page 437 glyphs. It stops after every screenful until"
  "a key is pressed, and Esc ends it there."
  ""
  "It reads files recorded in EBCDIC, such as mainframe data sets, tapes"
  "and records, by converting every byte to code page 437 on the way, or"
  "shows a PC file's bytes in EBCDIC codes. Nothing from the file ever"
  "reaches the terminal as a control sequence, and the terminal's settings"
  "are restored on every way out.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/zubo-project/zubo")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program debian)

set(CPACK_DEBIAN_PACKAGE_NAME zubo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A cross build's package is for the toolchain's architecture; its
# Depends come from the script that builds it (tools/cross-test.sh asks
# dpkg-shlibdeps about the cross compiler's libraries), since this
# machine's dpkg knows no package of that architecture.
if(ZUBO_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZUBO_DEBIAN_ARCHITECTURE})
endif()
set(ZUBO_PACKAGE_DEPENDS "" CACHE STRING "The package's Depends, instead of those dpkg-shlibdeps computes")
if(ZUBO_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${ZUBO_PACKAGE_DEPENDS})
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
