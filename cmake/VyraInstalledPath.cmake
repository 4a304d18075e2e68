# The path a destination of the install rules has on the machine once installed below the prefix:
# a relative one goes below it, as CMake places it (an empty prefix, as cpack gives it, is the
# root; a relative prefix is taken from the current folder, as `cmake --install --prefix` takes
# it); an absolute one stays. Used at configure time and by the install's own scripts.
function(vyra_installed_path destination prefix result)
    if(IS_ABSOLUTE "${destination}")
        set(path "${destination}")
    else()
        set(path "${prefix}/${destination}")
    endif()
    cmake_path(ABSOLUTE_PATH path NORMALIZE)
    set(${result} "${path}" PARENT_SCOPE)
endfunction()
