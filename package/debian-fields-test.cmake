# The fields of the Debian packages as dpkg reads them: CPack makes a package
# of the project's settings with nothing in it, in a second, for the monitor
# and for the logger, and the test reads back Depends and Recommends (the
# MQTT and web page plugins are recommended, not required, so that neither
# program pulls in libmosquitto or libmicrohttpd; Qt's translations, without
# which Qt's dialogs are in English; the sound theme and libcanberra's
# PulseAudio backend, without which the alarm is silent) and the monitor's
# Description (the text of description.txt, word for word).
#   cmake -DCPACK=<cpack> -DDPKG_DEB=<dpkg-deb> -DCONFIG=<build>/CPackConfig.cmake
#         -DDESCRIPTION=<source>/package/description.txt -DWORK=<scratch folder> -P debian-fields-test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/root/usr/share/doc/varnix/fields-only" "")

# The package of one component's fields (MONITOR, LOGGER), in deb.
function(fields_package component deb)
  set(work "${WORK}/${component}")
  file(WRITE "${work}/config.cmake" "include(\"${CONFIG}\")
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS \"\")
set(CPACK_INSTALLED_DIRECTORIES \"${WORK}/root;/\")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${CPACK_DEBIAN_${component}_PACKAGE_DEPENDS}\")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"\${CPACK_DEBIAN_${component}_PACKAGE_RECOMMENDS}\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"\${CPACK_VARNIX_MONITOR_SUMMARY}\")
set(CPACK_PACKAGE_DIRECTORY \"${work}/out\")
")
  execute_process(COMMAND "${CPACK}" --config "${work}/config.cmake" RESULT_VARIABLE failed OUTPUT_VARIABLE log
                  ERROR_VARIABLE log)
  file(GLOB made "${work}/out/*.deb")
  if(failed OR NOT made)
    message(FATAL_ERROR "cpack made no package of the ${component} fields:\n${log}")
  endif()
  set(${deb} "${made}" PARENT_SCOPE)
endfunction()

# One field of a package, as a list of the package names it holds.
function(named_packages deb field names)
  execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" ${field} OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE " *\\([^)]*\\)" "" text "${text}")
  string(REGEX REPLACE " *, *" ";" text "${text}")
  set(${names} "${text}" PARENT_SCOPE)
endfunction()

foreach(component MONITOR LOGGER)
  fields_package(${component} package)
  named_packages("${package}" Depends depends)
  named_packages("${package}" Recommends recommends)
  foreach(plugin varnix-mqtt varnix-web)
    if(plugin IN_LIST depends)
      message(FATAL_ERROR "the ${component} package depends on ${plugin}, which it only recommends: ${depends}")
    endif()
    if(NOT plugin IN_LIST recommends)
      message(FATAL_ERROR "the ${component} package's Recommends (${recommends}) lack ${plugin}")
    endif()
  endforeach()
  message(STATUS "${component}: Depends: ${depends}; Recommends: ${recommends}")
  if(component STREQUAL MONITOR)
    set(deb "${package}")
  endif()
endforeach()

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
