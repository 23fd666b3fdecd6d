# install.cmake: what `cmake --install` puts where, and the Debian package of it (`make deb`,
# CPack's DEB generator): the programs in bin (ksmaint finds the kscmd beside it), their manual
# pages compressed in share/man (naming the prefix installed to), the scheduling examples (naming
# it too) and the sample game directory in share/doc/kestrel-shoals, the systemd template units in
# lib/systemd/system, and the package's maintainer scripts; and the test that the manual pages
# render (the install into a temporary prefix is tests/install_test.cpp, the package's test
# tests/package_test.cpp).
include(GNUInstallDirs)

# The programs and the section of each one's manual page (man/PROGRAM.SECTION). A new program is
# one more entry here.
set(ks_programs ksedit:1 ksmaint:8 kscmd:1 ksview:1 ksdata:1)
set(ks_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrel-shoals)

# Installs man/PROGRAM.SECTION compressed as Debian wants it (gzip -n: the same bytes on every
# build). The source names the programs as `make install` puts them, in /usr/local/bin; the
# installed copy names the bin directory of the prefix installed to, known only at install time.
function(ks_install_manual_page program section)
  install(CODE "
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man${section}\")
    set(page \"\${target}/${program}.${section}\")
    message(STATUS \"Installing: \${page}.gz\")
    file(READ \"${CMAKE_SOURCE_DIR}/man/${program}.${section}\" text)
    string(REPLACE /usr/local/bin/ \"\${bindir}\" text \"\${text}\")
    file(MAKE_DIRECTORY \"\${target}\")
    file(WRITE \"\${page}\" \"\${text}\")
    execute_process(COMMAND gzip -9 -n -f \"\${page}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"gzip of \${page} failed\")
    endif()
    file(CHMOD \"\${page}.gz\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ")
endfunction()

foreach(entry ${ks_programs})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 program)
  list(GET parts 1 section)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  ks_install_manual_page(${program} ${section})
endforeach()

# The scheduling examples and the units name the installed ksmaint, so they are made at install
# time, when the prefix (cmake --install --prefix, or the package's /usr) is known. The units go
# to PREFIX/lib/systemd/system, which systemd reads for /usr/local too, and for the prefix /usr
# to Debian's /lib/systemd/system.
function(ks_install_configured source place)
  string(REGEX REPLACE "\\.in$" "" file_name ${source})
  install(CODE "
    set(KS_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    if(\"${place}\" STREQUAL units AND CMAKE_INSTALL_PREFIX STREQUAL /usr)
      set(target /lib/systemd/system)
    elseif(\"${place}\" STREQUAL units)
      set(target \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    else()
      set(target \"\${CMAKE_INSTALL_PREFIX}/${ks_doc_dir}\")
    endif()
    message(STATUS \"Installing: \$ENV{DESTDIR}\${target}/${file_name}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/contrib/${source}\"
                   \"\$ENV{DESTDIR}\${target}/${file_name}\" @ONLY NO_SOURCE_PERMISSIONS)
  ")
endfunction()

foreach(example ksmaint.service.in ksmaint.timer.in ksmaint.crontab.in)
  ks_install_configured(${example} doc)
endforeach()
foreach(unit ksmaint@.service.in ksmaint@.timer.in)
  ks_install_configured(${unit} units)
endforeach()
install(FILES contrib/copyright DESTINATION ${ks_doc_dir})
# The sample game directory, a start for an operator's own (README, "Install").
install(DIRECTORY tests/data/demo/ DESTINATION ${ks_doc_dir}/examples)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${ks_doc_dir})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/contrib/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/contrib/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)

# ---------------------------------------------------------------------------------------------
# The Debian package: build/kestrel-shoals_VERSION_ARCH.deb, units in /lib/systemd/system (not
# enabled: nothing is started or enabled by installing it), dependencies found by dpkg-shlibdeps.
file(STRINGS ${CMAKE_SOURCE_DIR}/base/version.h version_line REGEX "program_version\\[\\] = ")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" ks_version "${version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel-shoals)
set(CPACK_PACKAGE_VERSION ${ks_version})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The package is staged through DESTDIR, so that the units' /lib/systemd/system lands in it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data file tools of the Kestrel Shoals game")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Console tools that look after the data files of a Kestrel Shoals game
directory: ksedit, a full-screen editor of the trivia questions and the
terrain descriptions; ksmaint, the nightly run over the players, the news
and the top-five bulletin, with systemd timer units and a crontab line to
schedule it; kscmd, the small command interpreter that ksmaint runs;
ksview, which shows the game's display files on a UTF-8 terminal; and
ksdata, which takes the data in and out as CSV, checks it and repairs a
record file cut short.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrel Shoals tools maintainers <kestrel-shoals@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On removal the scripts stop and disable the instances of the template units, so that no link
# is left dangling in timers.target.wants, and note them, so that an install again enables them
# again; a purge forgets them and the timers' stamps.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/contrib/postinst ${CMAKE_SOURCE_DIR}/contrib/prerm
    ${CMAKE_SOURCE_DIR}/contrib/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(KS_TESTS)
  # Every manual page renders without a warning, through man and through groff -ww.
  add_test(NAME man_pages_render
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check_man_pages.sh ${CMAKE_SOURCE_DIR}/man)
  set_tests_properties(man_pages_render PROPERTIES LABELS quick)
endif()
