# tools/check-deps.sh on a build made by Makefiles, which keep the headers a
# build read in a file beside each object: a build of one object that read
# HEADER and a header the build made itself, in a folder of its own under
# ROOT, outside the source tree, where a check of a real build never meets
# it. The build's own files are no package's and must not count.
#   cmake -DCHECK=<tools/check-deps.sh> -DCOMPILER=<c++> -DHEADER=<a header> -DWITHOUT=<its package>
#         [-DROOT=<folder, /tmp by default>] -P makefilesbuild.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  set(ROOT /tmp)
endif()
string(RANDOM LENGTH 12 name)
set(build "${ROOT}/varnix-makefiles-build-${name}")
file(WRITE "${build}/CMakeCache.txt" "CMAKE_GENERATOR:INTERNAL=Unix Makefiles\nCMAKE_CXX_COMPILER:FILEPATH=${COMPILER}\n")
file(WRITE "${build}/generated/app/version.h" "#define VERSION \"0\"\n")
file(WRITE "${build}/app/CMakeFiles/probe.dir/probe.cpp.o.d"
     "app/CMakeFiles/probe.dir/probe.cpp.o: ${build}/probe.cpp \\\n ${HEADER} \\\n ${build}/generated/app/version.h\n")
execute_process(COMMAND "${CHECK}" --without "${WITHOUT}" "${build}" OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${build}")
message("${out}")
