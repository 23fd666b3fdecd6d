# hardening.cmake: the distribution's hardening flags (fortify, stack protector, relro, bind-now,
# position-independent executables) for the builds that are installed and packaged: make build,
# make install, make deb and CI's release build. The sanitizer and fuzz builds go without them
# (_FORTIFY_SOURCE's checked copies would slip past AddressSanitizer), and so does a Debug build
# (_FORTIFY_SOURCE needs the optimiser). On Debian the flags are dpkg-buildflags' with every
# hardening feature on; elsewhere the same set, written out. The build type keeps choosing the
# optimisation and the debug information.
option(KS_HARDENING "Build with the distribution's hardening flags" ON)

# The flags dpkg-buildflags gives for name (CPPFLAGS, CXXFLAGS, LDFLAGS), without those of
# optimisation, debug information and source paths; fallback when it is not there or fails.
function(ks_distribution_flags variable name fallback)
  set(flags "${fallback}")
  if(KS_DPKG_BUILDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${KS_DPKG_BUILDFLAGS} --get ${name}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE given OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
      set(flags "${given}")
    endif()
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f.*-prefix-map=.*)$")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()

if(KS_HARDENING AND NOT KS_SANITIZE AND NOT KS_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL Debug)
  find_program(KS_DPKG_BUILDFLAGS dpkg-buildflags)
  ks_distribution_flags(ks_cppflags CPPFLAGS "-Wdate-time -D_FORTIFY_SOURCE=2")
  ks_distribution_flags(ks_cxxflags CXXFLAGS
    "-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security")
  ks_distribution_flags(ks_ldflags LDFLAGS "-Wl,-z,relro -Wl,-z,now")
  add_compile_options(${ks_cppflags} ${ks_cxxflags})
  add_link_options(${ks_ldflags})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  list(JOIN ks_cppflags " " shown_cppflags)
  list(JOIN ks_cxxflags " " shown_cxxflags)
  list(JOIN ks_ldflags " " shown_ldflags)
  message(STATUS "Hardening flags: ${shown_cppflags} ${shown_cxxflags} ${shown_ldflags}")
endif()
