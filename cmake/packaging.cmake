# What is built around the programs for a release: the revision that --version shows, the
# manual pages, the install layout and the packages (a Debian package on Linux, a zip from the
# Windows build). Included at the end of the top-level CMakeLists.txt.

# --version: the project's version, and the git revision when built from a checkout. The
# header is refreshed at every build, so that a new commit shows without configuring again.
set(GMF_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(gmf_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${GMF_GENERATED_DIR}/gmf_revision.h
    -P ${CMAKE_SOURCE_DIR}/cmake/revision.cmake
  BYPRODUCTS ${GMF_GENERATED_DIR}/gmf_revision.h
  COMMENT "Reading the git revision"
  VERBATIM)
target_include_directories(gmf_front PRIVATE ${GMF_GENERATED_DIR})
add_dependencies(gmf_front gmf_revision)

# Install layout: the usual prefix layout on Linux; on Windows everything in the top folder
# (the zip), with the examples beside the programs.
if(WIN32)
  set(GMF_INSTALL_BINDIR .)
  set(GMF_INSTALL_DOCDIR .)
else()
  set(CMAKE_INSTALL_DOCDIR share/doc/gmf-tools CACHE PATH "Documentation (README, licences, examples)")
  include(GNUInstallDirs)
  set(GMF_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(GMF_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS ardune belmire RUNTIME DESTINATION ${GMF_INSTALL_BINDIR})
install(FILES README.md CHANGELOG.md LICENSE THIRD_PARTY DESTINATION ${GMF_INSTALL_DOCDIR})
file(GLOB GMF_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.gmf)
install(FILES ${GMF_EXAMPLES} DESTINATION ${GMF_INSTALL_DOCDIR}/examples)

# Manual pages, made from each program's --help and --version by help2man, with the sections
# that --help does not hold (file forms, exit status, examples) from man/<program>.h2m; so
# that they list the options the programs have. Not for Windows, nor for a cross build whose
# programs cannot run here.
set(GMF_MAN_DIR "")
find_program(HELP2MAN help2man)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT GMF_FUZZ)
  if(HELP2MAN)
    set(GMF_MAN_DIR ${CMAKE_BINARY_DIR}/man)
    set(man_pages)
    foreach(program ardune belmire)
      if(program STREQUAL "ardune")
        set(summary "decompile a binary GMF model file into its text form")
      else()
        set(summary "compile a text GMF model file into its binary form")
      endif()
      add_custom_command(
        OUTPUT ${GMF_MAN_DIR}/${program}.1 ${GMF_MAN_DIR}/${program}.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${GMF_MAN_DIR}
        COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
          --name=${summary} --include=${CMAKE_SOURCE_DIR}/man/${program}.h2m
          --output=${GMF_MAN_DIR}/${program}.1 $<TARGET_FILE:${program}>
        COMMAND gzip -9nf -k ${GMF_MAN_DIR}/${program}.1
        DEPENDS ${program} ${CMAKE_SOURCE_DIR}/man/${program}.h2m
        COMMENT "Writing the manual page ${program}(1)"
        VERBATIM)
      list(APPEND man_pages ${GMF_MAN_DIR}/${program}.1 ${GMF_MAN_DIR}/${program}.1.gz)
      install(FILES ${GMF_MAN_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${man_pages})
    # The suite checks that the pages list the options of --help.
    if(TARGET unit_tests)
      add_dependencies(unit_tests man_pages)
      target_compile_definitions(unit_tests PRIVATE GMF_MAN_DIR="${GMF_MAN_DIR}")
    endif()
  else()
    message(STATUS "help2man not found: no manual pages (Debian package help2man)")
  endif()
endif()

# The text form's reference, gmf(5): the text of docs/TEXT_FORMAT.md as a manual page
# (man/text_format_page.py writes it).
if(NOT WIN32 AND NOT GMF_FUZZ)
  set(gmf_page ${CMAKE_BINARY_DIR}/man/gmf.5)
  add_custom_command(
    OUTPUT ${gmf_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/gmf.5 ${gmf_page}
    COMMAND gzip -9nf ${gmf_page}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/gmf.5
    COMMENT "Writing the manual page gmf(5)"
    VERBATIM)
  add_custom_target(text_format_page ALL DEPENDS ${gmf_page}.gz)
  install(FILES ${gmf_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
endif()

# Packages (cpack in the build folder, or scripts/release.sh): a Debian package on Linux, a
# zip from the Windows build.
set(CPACK_PACKAGE_NAME gmf-tools)
set(CPACK_PACKAGE_VENDOR "the ardune and belmire authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert GMF 3D model files between binary and text")
# The long description, in lines of at most 80 characters as a Debian control file wants.
set(CPACK_PACKAGE_DESCRIPTION [=[
ardune decompiles the chunked binary form of a GMF 3D model file (it begins
with the bytes GMI) into its editable keyword-text form (it begins with the
line GMA); belmire compiles the text back into the binary form, to the same
chunks. Both convert scenes, material trees, meshes with their texture,
colour and mapping channels, lights, physics objects and constraints, and
replace the output file only once a conversion has succeeded.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(GMF_PACKAGE_MAINTAINER "The ardune and belmire authors <gmf-tools@example.org>" CACHE STRING
    "The Debian package's Maintainer field")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GMF_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Debian's own files: the licences as /usr/share/doc/gmf-tools/copyright, and a changelog
  # that points to CHANGELOG.md (dated at configuring, or by SOURCE_DATE_EPOCH).
  set(debian_dir ${CMAKE_BINARY_DIR}/debian)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE THIRD_PARTY)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
  file(READ ${CMAKE_SOURCE_DIR}/THIRD_PARTY third_party_text)
  file(WRITE ${debian_dir}/copyright "ardune and belmire\n\n${license_text}\n\n${third_party_text}")
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${debian_dir}/changelog
    "gmf-tools (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}; the changes are listed in\n"
    "    /usr/share/doc/gmf-tools/CHANGELOG.md.\n\n"
    " -- ${GMF_PACKAGE_MAINTAINER}  ${changelog_date}\n")
  add_custom_command(OUTPUT ${debian_dir}/changelog.gz
    COMMAND gzip -9nkf ${debian_dir}/changelog
    DEPENDS ${debian_dir}/changelog
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${debian_dir}/changelog.gz)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
include(CPack)
