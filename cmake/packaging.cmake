# The Linux packages made by CPack from the install rules: a Debian package, whose
# dependencies dpkg-shlibdeps computes from the binary, and a tarball.
set(CPACK_PACKAGE_NAME qxtidy)
set(CPACK_PACKAGE_VENDOR "qxtidy developers")
set(CPACK_PACKAGE_CONTACT "qxtidy developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qxtidy)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tidies the playlist of a video collection
 Run in a collection's directory, qxtidy removes from qx_flv_list.dat the
 entries whose video is gone from movie, and their thumbnails from pic.
 Its messages are in Japanese.")

include(CPack)
