# The Windows screen saver, cross-compiled with cmake/mingw-w64.cmake: the portable units
# (wad, beasts, screen, the start-up and frame loop, the pixels, the dispatch over the displays)
# with the Windows side and display in src/platform/win32/, and wadwalkr.scr from src/saver/.
# One static program: nothing to carry beside it.
enable_language(RC)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_link_options(-static)

add_subdirectory(src/platform/pixels)
add_subdirectory(src/platform/win32)

include(cmake/portable.cmake)

add_subdirectory(src/saver)
add_subdirectory(bench/windows)

if(WADWALKR_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# The zip a Windows user downloads: the program, a README for them and the licences, the
# MinGW-w64 runtime's among them as Debian's package gives it.
set(zipname wadwalkr-${PROJECT_VERSION}-windows)
set(zipdir ${CMAKE_BINARY_DIR}/${zipname})
add_custom_target(zip ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zipdir} ${zipdir}.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zipdir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:wadwalkr> ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
    ${PROJECT_SOURCE_DIR}/packaging/windows/LICENSE.txt ${zipdir}
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/mingw-w64-x86-64-dev/copyright ${zipdir}/MINGW-W64.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} -E tar cf ${zipname}.zip --format=zip ${zipname}
  DEPENDS wadwalkr
  VERBATIM)
