# The client's version, written here only: the about box and --version show
# it, the upgrade compares with it, and the Debian package, its changelog and
# the manual page carry it.
set(PELMORA_VERSION 2.1)
set(PELMORA_VERSION_LABEL Beta)
set(PELMORA_RELEASE_DATE 2019-10-05)
# Debian's form: a label sorts before the release itself (2.1~beta < 2.1).
string(TOLOWER "${PELMORA_VERSION_LABEL}" _pelmora_label)
if(_pelmora_label)
  set(PELMORA_PACKAGE_VERSION "${PELMORA_VERSION}~${_pelmora_label}")
else()
  set(PELMORA_PACKAGE_VERSION "${PELMORA_VERSION}")
endif()
