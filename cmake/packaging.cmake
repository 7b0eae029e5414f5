# The Debian package: `cmake --build build --target package` writes build/trailscope_<version>_<arch>.deb
# with the installed programs. Its runtime dependencies are computed from the binaries by
# dpkg-shlibdeps, so they name the shared libraries' packages only (no -dev packages, no test
# tools); GNU parallel is added by hand because the study command runs it, not links it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trailscope)
set(CPACK_PACKAGE_VENDOR "Trailscope")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "follows ants in lab video: batch tracker, study runner, viewer")
set(CPACK_PACKAGE_CONTACT "Trailscope developers <trailscope@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "parallel")
# The viewer needs a screen plugin to open a window; nodes that only run studies do not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client")
set(CPACK_STRIP_FILES ON)
include(CPack)
