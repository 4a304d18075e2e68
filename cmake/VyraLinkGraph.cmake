# The link graph of the build, for tests/layering: one fact a line, tab-separated,
#   ours    <target>  <folder of its CMakeLists.txt from the source root, ending in />
#   links   <target>  <what it links, a ;-list>
#   alias   <name>    <the target it names>
#   part    <file>    <the folder whose own imported targets that file describes>
#   unseen  <target>  <the folder that imported it, which writes no part>
# Links are written as the generate step evaluates them (conditions and LINK_ONLY resolved), so
# the test reads what the build links without configuring again. Imported targets are followed
# too, so that a dependency that reaches Qt Widgets through another package still shows. Those a
# folder imports for itself (pkg_check_modules, find_package below the root) can be read only
# there: every folder with a target of ours writes them into a part of its own.

# Appends to `lines_var` the facts of `targets` and of every target their links name, as far as
# this folder sees them.
function(_vyra_link_facts lines_var)
    set(pending ${ARGN})
    set(seen)
    set(lines "${${lines_var}}")
    while(pending)
        list(POP_FRONT pending target)
        if(target IN_LIST seen OR NOT TARGET ${target})
            continue()
        endif()
        list(APPEND seen ${target})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(is_imported ${target} IMPORTED)
        set(raw "")
        set(evaluated "")
        if(NOT is_imported)
            get_target_property(source_dir ${target} SOURCE_DIR)
            file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${source_dir})
            if(folder)
                string(APPEND folder "/")
            endif()
            string(APPEND lines "ours\t${target}\t${folder}\n")
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(raw ${target} LINK_LIBRARIES)
                set(evaluated "$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},LINK_LIBRARIES>>;")
            endif()
        endif()
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        string(APPEND raw ";${interface}")
        string(APPEND evaluated
            "$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>>")
        string(APPEND lines "links\t${target}\t${evaluated}\n")

        # The targets the links name, picked out of the text before evaluation.
        string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${raw}")
        list(REMOVE_DUPLICATES names)
        foreach(name IN LISTS names)
            if(NOT TARGET ${name} OR name IN_LIST seen)
                continue()
            endif()
            get_target_property(aliased ${name} ALIASED_TARGET)
            if(aliased)
                string(APPEND lines "alias\t${name}\t${aliased}\n")
                list(APPEND seen ${name})
                list(APPEND pending ${aliased})
            else()
                list(APPEND pending ${name})
            endif()
        endforeach()
    endwhile()
    set(${lines_var} "${lines}" PARENT_SCOPE)
endfunction()

# The part of the current folder, written once its CMakeLists.txt is done.
function(_vyra_write_link_graph_part)
    get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
    get_property(part DIRECTORY PROPERTY VYRA_LINK_GRAPH_PART)
    set(lines "")
    _vyra_link_facts(lines ${imported})
    file(GENERATE OUTPUT ${part} CONTENT "${lines}")
endfunction()

# Called for every target of ours (vyra_strict does): its folder will write a part.
function(vyra_link_graph_folder)
    get_property(known DIRECTORY PROPERTY VYRA_LINK_GRAPH_PART SET)
    if(NOT known)
        set_property(DIRECTORY PROPERTY VYRA_LINK_GRAPH_PART
            ${CMAKE_CURRENT_BINARY_DIR}/link_graph_part.txt)
        cmake_language(DEFER CALL _vyra_write_link_graph_part)
    endif()
endfunction()

# The whole graph into `output`, once every folder has been read: every target of ours and every
# imported target the root sees, and where the parts are.
function(vyra_write_link_graph output)
    set(targets)
    set(lines "")
    set(directories ${PROJECT_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        get_property(built DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(imported DIRECTORY ${directory} PROPERTY IMPORTED_TARGETS)
        get_property(part DIRECTORY ${directory} PROPERTY VYRA_LINK_GRAPH_PART)
        list(APPEND directories ${subdirectories})
        list(APPEND targets ${built} ${imported})
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${directory})
        if(part)
            string(APPEND lines "part\t${part}\t${folder}/\n")
        else()
            foreach(target IN LISTS imported)
                if(NOT TARGET ${target})
                    string(APPEND lines "unseen\t${target}\t${folder}/\n")
                endif()
            endforeach()
        endif()
    endwhile()
    _vyra_link_facts(lines ${targets})
    file(GENERATE OUTPUT ${output} CONTENT "${lines}")
endfunction()
