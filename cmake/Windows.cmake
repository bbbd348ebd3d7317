# Windows only: every program gets the manifest that makes char strings UTF-8 in the Windows
# APIs (cmake/windows/quorvane.manifest), so that folder names outside ASCII work wherever a
# path passes through a std::string (arguments, OpenCV's file names, fopen).
function(quorvane_windows_programs dir)
  set(rc ${PROJECT_SOURCE_DIR}/cmake/windows/quorvane.rc)
  set_property(SOURCE ${rc} DIRECTORY ${dir} PROPERTY
               OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/quorvane.manifest)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${rc})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quorvane_windows_programs(${subdir})
  endforeach()
endfunction()

if(WIN32)
  enable_language(RC)
  quorvane_windows_programs(${PROJECT_SOURCE_DIR})
endif()
