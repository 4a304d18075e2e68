# Where an install puts each file. Every destination is relative, below CMAKE_INSTALL_PREFIX, and
# the prefix is the root of the tree: its default "/" and the packages' root give each file its
# place on a Debian machine, and `cmake --install build --prefix DIR` lays out the same tree below
# DIR and writes nothing anywhere else.

# Build folders configured when the prefix was the station's own folder (/opt/vyra) take the root
# instead; a prefix a user chose has CMake's own help text and is kept.
get_property(vyra_prefix_help CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR vyra_prefix_help STREQUAL "The station's folder")
    set(CMAKE_INSTALL_PREFIX / CACHE PATH
        "The root below which the station, its service and the viewer are installed" FORCE)
endif()

set(VYRA_INSTALL_STATION_DIR "opt/vyra" CACHE STRING
    "The station's folder, below the prefix: the program, then its settings, history and recordings")
set(VYRA_INSTALL_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the service unit goes, below the prefix")
set(VYRA_INSTALL_DEFAULTS_DIR "etc/default" CACHE STRING
    "Where the service's settings file goes, below the prefix")
set(VYRA_INSTALL_VIEWER_BIN_DIR "usr/bin" CACHE STRING "Where VyraViewer goes, below the prefix")
# VyraViewer --register finds the control library in ../lib/vyra from its own folder.
set(VYRA_INSTALL_VIEWER_LIB_DIR "usr/lib/vyra" CACHE STRING
    "Where libVyraClient.so goes, below the prefix")
set(VYRA_INSTALL_SHARE_DIR "usr/share")

include(VyraInstalledPath)

# The station's folder as an install with this build's prefix lays it out.
vyra_installed_path("${VYRA_INSTALL_STATION_DIR}" "${CMAKE_INSTALL_PREFIX}"
                    VYRA_INSTALLED_STATION_FOLDER)
