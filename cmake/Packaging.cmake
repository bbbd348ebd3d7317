# The installed layout and the packages made from it:
#   PREFIX/bin/                  quorvane-launcher, quorvane-motion, quorvane-listen
#   PREFIX/share/quorvane/       Logo_quorvane.png, demo_clip.mp4 and demo_clip.txt, models/*.tflite
#   PREFIX/share/applications/   quorvane-launcher.desktop
#   PREFIX/share/icons/hicolor/256x256/apps/quorvane.png
# A program in a folder named bin beside share/quorvane runs as installed and reads its
# resources from there, so the folder names are fixed here, not taken from GNUInstallDirs.

# quorvane_model_files: the models of assets/models.sha256 (cmake/ModelHashes.cmake).

# The models are not in the repository: without them an installed copy cannot track anybody, so
# the install stops at once and says how to get them, with the command the programs name.
set(quorvane_model_files_header ${PROJECT_SOURCE_DIR}/pose/model_files.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvane_model_files_header})
file(STRINGS ${quorvane_model_files_header} quorvane_fetch_line REGEX "kFetchModelsCommand = ")
string(REGEX REPLACE ".*kFetchModelsCommand = \"([^\"]+)\".*" "\\1" quorvane_fetch_models_command
       "${quorvane_fetch_line}")
if(NOT quorvane_fetch_models_command MATCHES "^bash ")
  message(FATAL_ERROR "cannot read kFetchModelsCommand from ${quorvane_model_files_header}")
endif()
install(CODE "
  foreach(model ${quorvane_model_files})
    if(NOT EXISTS \"${QUORVANE_SOURCE_MODEL_DIR}/\${model}\")
      message(FATAL_ERROR \"The pose model \${model} is missing in ${QUORVANE_SOURCE_MODEL_DIR}. \"
                          \"Run '${quorvane_fetch_models_command}' in the source tree, then install again.\")
    endif()
  endforeach()")

set(quorvane_programs quorvane-motion quorvane-listen)
if(TARGET quorvane-launcher)
  list(PREPEND quorvane_programs quorvane-launcher)
endif()
install(TARGETS ${quorvane_programs} RUNTIME DESTINATION bin)

install(FILES ${PROJECT_SOURCE_DIR}/assets/Logo_quorvane.png DESTINATION share/quorvane)
# The demo clip, made by the build (cmake/DemoClip.cmake), with its source and licence beside it:
# an installed copy can be tried without a camera (quorvane-launcher
# PREFIX/share/quorvane/demo_clip.mp4).
install(CODE "
  if(NOT EXISTS \"${QUORVANE_DEMO_CLIP}\")
    message(FATAL_ERROR \"The demo clip ${QUORVANE_DEMO_CLIP} was not made: its photo is missing. \"
                        \"Run '${QUORVANE_FETCH_FIXTURES_COMMAND}' in the source tree, build, then install again.\")
  endif()")
install(FILES ${QUORVANE_DEMO_CLIP} ${QUORVANE_DEMO_CLIP_NOTE} DESTINATION share/quorvane)
list(TRANSFORM quorvane_model_files PREPEND "${QUORVANE_SOURCE_MODEL_DIR}/"
     OUTPUT_VARIABLE quorvane_model_paths)
install(FILES ${quorvane_model_paths} DESTINATION share/quorvane/models)

# The desktop entry and its icon, a 256 x 256 copy of the logo made at build time.
if(TARGET quorvane-launcher)
  add_executable(quorvane_make_icon ${PROJECT_SOURCE_DIR}/tools/make_icon.cpp)
  target_include_directories(quorvane_make_icon SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(quorvane_make_icon PRIVATE ${OpenCV_LIBS} quorvane_warnings)
  set_target_properties(quorvane_make_icon PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  set(quorvane_icon ${CMAKE_BINARY_DIR}/packaging/quorvane.png)
  add_custom_command(OUTPUT ${quorvane_icon}
    COMMAND quorvane_make_icon ${PROJECT_SOURCE_DIR}/assets/Logo_quorvane.png ${quorvane_icon} 256
    DEPENDS quorvane_make_icon ${PROJECT_SOURCE_DIR}/assets/Logo_quorvane.png
    COMMENT "Making the 256 x 256 desktop icon from the logo"
    VERBATIM)
  add_custom_target(quorvane_icon ALL DEPENDS ${quorvane_icon})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/quorvane-launcher.desktop
          DESTINATION share/applications)
  install(FILES ${quorvane_icon} DESTINATION share/icons/hicolor/256x256/apps)
endif()

# Packages: cpack --config build/CPackConfig.cmake makes a .deb (installing under /usr) and a
# .tar.gz (the same layout under one top folder, to unpack anywhere).
set(QUORVANE_PACKAGE_MAINTAINER "Quorvane developers <quorvane-dev@localhost>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Launcher of the motion-controlled game Quorvane: webcam, pose detection, motion datagrams")
set(CPACK_PACKAGE_DESCRIPTION
    "Watches the player through a webcam, finds the body with MediaPipe Pose's models (on \
oneDNN, linked in), and sends one motion vector per camera frame as a UDP datagram to the game \
on 127.0.0.1:5005. Includes the headless engine quorvane-motion and the datagram listener \
quorvane-listen.")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The Qt platform plugins (xcb, wayland) are loaded at run time, so no library check finds them;
# the log shows Chinese diagnostics, which need a font with those glyphs.
set(quorvane_runtime_depends "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
find_program(QUORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quorvane_runtime_depends}")
else()
  # Debian 12's names for the libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libopencv-core406, \
libopencv-imgproc406, libopencv-imgcodecs406, libopencv-videoio406, libopencv-dnn406, \
libgeos-c1v5, libavformat59, libavcodec59, libswscale6, libavutil57, libqt6core6, libqt6gui6, libqt6widgets6, ${quorvane_runtime_depends}")
endif()
include(CPack)
