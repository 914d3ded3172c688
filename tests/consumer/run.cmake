# Installs the build into a fresh prefix, then configures, builds and runs the consumer
# project against it: once through the CMake package, once through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${TESSEL_BINARY_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f include/tessel/tessel.h include/tessel/win32.h)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install lacks ${f}")
  endif()
endforeach()

# The README's examples, as a user would copy them.
set(examples_dir ${WORK_DIR}/examples)
execute_process(COMMAND /usr/bin/python3 ${CONSUMER_SOURCE}/extract_examples.py
    ${CONSUMER_SOURCE}/../../README.md ${examples_dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE example_names OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "cannot extract the README's examples: ${err}")
endif()

# A Release install strips the program.
if(OBJDUMP)
  set(stripped ${WORK_DIR}/stripped)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${TESSEL_BINARY_DIR} --prefix ${stripped}
    --config Release RESULT_VARIABLE rc OUTPUT_QUIET)
  file(GLOB program ${stripped}/bin/tessel ${stripped}/bin/tessel.exe)
  execute_process(COMMAND ${OBJDUMP} -h ${program} OUTPUT_VARIABLE sections RESULT_VARIABLE rc2)
  if(rc OR rc2 OR NOT program OR sections MATCHES "debug_info")
    message(FATAL_ERROR "the Release install of the program is not stripped (${rc} ${rc2} ${program})")
  endif()
endif()

set(args -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
  -DEXAMPLES_DIR=${examples_dir})
if(TOOLCHAIN)
  # What a Windows consumer built with mingw-w64 needs: Tessel.dll beside the program (copied
  # below) and the GCC runtime, here linked in statically so that no runtime DLL must travel.
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTessel_DIR=${prefix}/lib/cmake/Tessel
    "-DCMAKE_EXE_LINKER_FLAGS=-static-libgcc -static-libstdc++ -static")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "consumer configure failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "consumer build failed:\n${out}")
endif()

# Run it: natively with the library's folder on the loader path, or under Wine beside the DLL.
if(TOOLCHAIN)
  file(GLOB dlls ${prefix}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${WORK_DIR}/build)
  get_filename_component(tooldir ${TOOLCHAIN} DIRECTORY)
  set(run ${tooldir}/wine-run ${WORK_DIR}/build/consumer.exe)
else()
  set(run ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/build/consumer)
endif()
execute_process(COMMAND ${run} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "consumer ok")
  message(FATAL_ERROR "consumer run failed (${rc}): ${out} ${err}")
endif()

# Each example runs in a folder of its own and prints what the README says it prints.
foreach(name IN LISTS example_names)
  set(at ${WORK_DIR}/run-${name})
  file(MAKE_DIRECTORY ${at})
  if(TOOLCHAIN)
    set(example_run ${tooldir}/wine-run ${WORK_DIR}/build/example_${name}.exe)
  else()
    set(example_run ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/build/example_${name})
  endif()
  execute_process(COMMAND ${example_run} WORKING_DIRECTORY ${at} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  file(READ ${examples_dir}/${name}.expected expected)
  string(FIND "${out}" "${expected}" where)
  if(rc OR NOT where EQUAL 0)
    message(FATAL_ERROR "README example ${name} failed (${rc}): printed\n${out}${err}\nexpected it to begin with\n${expected}")
  endif()
endforeach()

# pkg-config: compile and link the same program by hand with the flags tessel.pc gives.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tessel OUTPUT_VARIABLE flags
  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc)
  message(FATAL_ERROR "pkg-config does not find tessel")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
if(TOOLCHAIN)
  # The MinGW runtime is linked statically; only the library itself comes from its DLL.
  set(cxx x86_64-w64-mingw32-g++-posix)
  set(exe ${WORK_DIR}/build/pc-consumer.exe)
  set(link_flags -static -Wl,-Bdynamic ${flags} -Wl,-Bstatic)
  set(run ${tooldir}/wine-run ${exe})
else()
  set(cxx c++)
  set(exe ${WORK_DIR}/pc-consumer)
  set(link_flags ${flags})
  set(run ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${exe})
endif()
execute_process(COMMAND ${cxx} -std=c++20 ${CONSUMER_SOURCE}/main.cpp ${link_flags} -o ${exe}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "build through pkg-config failed: ${err}")
endif()
execute_process(COMMAND ${run} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "consumer ok")
  message(FATAL_ERROR "pkg-config consumer run failed (${rc}): ${out}")
endif()
message(STATUS "consumer built and ran against ${prefix}")
