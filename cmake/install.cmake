# install.cmake: what `cmake --install` puts where: the programs in bin (ksmaint finds the kscmd
# beside it), the manual pages in share/man, the scheduling examples in share/doc; and the tests
# of both: the install into a temporary prefix and the rendering of the manual pages.
include(GNUInstallDirs)

set(ks_programs ksedit ksmaint kscmd ksview ksdata)
foreach(program ${ks_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES man/ksedit.1 man/kscmd.1 man/ksview.1 man/ksdata.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/ksmaint.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES contrib/ksmaint.service contrib/ksmaint.timer contrib/ksmaint.crontab
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrel-shoals)

if(KS_TESTS)
  # Every manual page renders without a warning, through man and through groff -ww.
  add_test(NAME man_pages_render
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check_man_pages.sh ${CMAKE_SOURCE_DIR}/man)
  # The install test of program_tests installs this build tree and runs what it installed.
  if(TARGET program_tests)
    target_compile_definitions(program_tests PRIVATE KS_BUILD_DIR="${CMAKE_BINARY_DIR}")
    foreach(program ${ks_programs})
      if(TARGET ${program})
        add_dependencies(program_tests ${program})
      endif()
    endforeach()
  endif()
endif()
