# Third-party libraries, all from Debian packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # The Linux capture reads ALSA devices itself (engine/audio_alsa).
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
endif()
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)

# wxWidgets as a proper imported target, so only the GUI folders see its flags.
if(NOT TARGET quillmere_wx)
  add_library(quillmere_wx INTERFACE)
  target_include_directories(quillmere_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(quillmere_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(quillmere_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(quillmere_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()

# GTK builds of wxWidgets have no accessibility objects; screen readers there read GTK's own
# accessibility tree, which the platform layer fills in through GTK.
set(QUILLMERE_GTK_ACCESSIBILITY OFF)
if("__WXGTK__" IN_LIST wxWidgets_DEFINITIONS)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  set(QUILLMERE_GTK_ACCESSIBILITY ON)
endif()
