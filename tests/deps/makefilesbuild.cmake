# tools/check-deps.sh on a build made by Makefiles, which keep the headers a
# build read in a file beside each object: a build of one object that read
# HEADER, in a folder of its own outside the build tree, where a check of a
# real build never meets it.
#   cmake -DCHECK=<tools/check-deps.sh> -DCOMPILER=<c++> -DHEADER=<a header> -DWITHOUT=<its package> -P makefilesbuild.cmake
cmake_minimum_required(VERSION 3.25)

string(RANDOM LENGTH 12 name)
set(build "/tmp/varnix-makefiles-build-${name}")
file(WRITE "${build}/CMakeCache.txt" "CMAKE_GENERATOR:INTERNAL=Unix Makefiles\nCMAKE_CXX_COMPILER:FILEPATH=${COMPILER}\n")
file(WRITE "${build}/app/CMakeFiles/probe.dir/probe.cpp.o.d"
     "app/CMakeFiles/probe.dir/probe.cpp.o: /tmp/probe.cpp \\\n ${HEADER}\n")
execute_process(COMMAND "${CHECK}" --without "${WITHOUT}" "${build}" OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${build}")
message("${out}")
