# The fields of the Debian package as dpkg reads them: CPack makes a package
# of the project's settings with nothing in it, in a second, and the test
# reads back Recommends (Qt's translations, without which Qt's dialogs are in
# English; the sound theme and libcanberra's PulseAudio backend, without
# which the alarm is silent) and Description (the text of description.txt,
# word for word).
#   cmake -DCPACK=<cpack> -DDPKG_DEB=<dpkg-deb> -DCONFIG=<build>/CPackConfig.cmake
#         -DDESCRIPTION=<source>/package/description.txt -DWORK=<scratch folder> -P debian-fields-test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/root/usr/share/doc/varnix/fields-only" "")
file(WRITE "${WORK}/config.cmake" "include(\"${CONFIG}\")
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS \"\")
set(CPACK_INSTALLED_DIRECTORIES \"${WORK}/root;/\")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"\${CPACK_DEBIAN_MONITOR_PACKAGE_RECOMMENDS}\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"\${CPACK_VARNIX_MONITOR_SUMMARY}\")
set(CPACK_PACKAGE_DIRECTORY \"${WORK}/out\")
")
execute_process(COMMAND "${CPACK}" --config "${WORK}/config.cmake" RESULT_VARIABLE failed OUTPUT_VARIABLE log
                ERROR_VARIABLE log)
file(GLOB deb "${WORK}/out/*.deb")
if(failed OR NOT deb)
  message(FATAL_ERROR "cpack made no package:\n${log}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" Recommends OUTPUT_VARIABLE recommends OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE " *, *" ";" recommended "${recommends}")
foreach(package qt6-translations-l10n sound-theme-freedesktop libcanberra-pulse)
  if(NOT package IN_LIST recommended)
    message(FATAL_ERROR "Recommends is \"${recommends}\": ${package} is missing")
  endif()
endforeach()

# Read as a string, not as lines: a list would split them at semicolons.
include("${CONFIG}")
file(READ "${DESCRIPTION}" text)
string(STRIP "${text}" text)
string(REGEX MATCH "[^\n]{80,}" long "${text}")
if(long)
  message(FATAL_ERROR "a line of the description is longer than 79 characters: ${long}")
endif()
string(REPLACE "\n" "\n " expected "${CPACK_VARNIX_MONITOR_SUMMARY}\n${text}")
execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" Description OUTPUT_VARIABLE description
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT description STREQUAL expected)
  message(FATAL_ERROR "the package's description:\n${description}\nis not the text of ${DESCRIPTION}:\n${expected}")
endif()
message(STATUS "Recommends: ${recommends}\nDescription: ${description}")
