# A user's or a packager's build: configured as they would, with an optimised build type this
# project does not use itself. Compiler warnings must stay warnings there, and the archive code
# (which once tripped a false -O3 warning) must compile.
#   cmake -DSOURCE=<source root> -DBINARY=<scratch folder> -P CheckUserBuild.cmake
file(REMOVE_RECURSE "${BINARY}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configureErrors)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring failed:\n${configureErrors}")
endif()
file(READ "${BINARY}/compile_commands.json" commands)
if(commands MATCHES "-Werror")
    message(FATAL_ERROR "a user's build treats warnings as errors")
endif()
if(NOT commands MATCHES "-Wall")
    message(FATAL_ERROR "a user's build lost the warnings")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --target
            server/engine/CMakeFiles/vyra_server_engine.dir/VideoArchive.cpp.o
    RESULT_VARIABLE built OUTPUT_VARIABLE buildOutput ERROR_VARIABLE buildOutput)
file(REMOVE_RECURSE "${BINARY}")
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the archive code does not compile in a Release build:\n${buildOutput}")
endif()
