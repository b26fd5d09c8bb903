# The portable units, built alike for Linux and for the Windows screen saver: the screen, the
# data files and the beasts. Each links the platform library its build defines before this.
add_library(screen STATIC src/screen/screen.cpp src/screen/palette.cpp)
target_include_directories(screen PUBLIC src)
target_link_libraries(screen PUBLIC platform)

add_library(wad STATIC src/wad/wadfile.cpp src/wad/picture.cpp src/wad/iwadsearch.cpp src/wad/iwadtable.cpp src/wad/wadset.cpp
  src/wad/lumplist.cpp src/wad/framemerge.cpp src/wad/fileindex.cpp src/wad/backdrop.cpp)
target_include_directories(wad PUBLIC src)

add_library(beasts STATIC src/beasts/dude.cpp src/beasts/dudeseq.cpp src/beasts/roster.cpp)
target_include_directories(beasts PUBLIC src)
target_link_libraries(beasts PUBLIC wad)

# The start-up (with what --list says) and the frame loop, which the command line program and the Windows screen saver
# share; each passes in its own ways of finding the IWAD and telling a failure.
add_library(startup STATIC src/driver/startup.cpp src/driver/wadlist.cpp src/driver/frameloop.cpp)
target_include_directories(startup PUBLIC src)
target_link_libraries(startup PUBLIC beasts wad screen)
