# The product's icon, version block and application manifest for Windows programs:
# tindlemarsh_windows_resources(TARGET FILE_NAME NAME) gives them to TARGET, shipped as NAME.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/identity.cmake)

find_program(RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
find_program(ICOTOOL_PROGRAM icotool REQUIRED)

# The icon, drawn from the interface's product mark at the sizes Windows asks for; the largest
# is kept as PNG, as Windows stores it (a bitmap of that size is four times as large).
set(TINDLEMARSH_WINDOWS_ICON ${CMAKE_BINARY_DIR}/generated/windows/tindlemarsh.ico)
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/com.orvanthide.tindlemarsh.desktop.svg)
set(icon_dir ${CMAKE_BINARY_DIR}/generated/windows/icon)
set(draw_commands)
set(icon_images)
foreach(size 16 24 32 48 64 128 256)
  set(png ${icon_dir}/${size}.png)
  list(APPEND draw_commands
    COMMAND ${RSVG_CONVERT_PROGRAM} --width ${size} --height ${size} --output ${png} ${icon_svg})
  if(size EQUAL 256)
    list(APPEND icon_images --raw=${png})
  else()
    list(APPEND icon_images ${png})
  endif()
endforeach()
add_custom_command(OUTPUT ${TINDLEMARSH_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  ${draw_commands}
  COMMAND ${ICOTOOL_PROGRAM} --create --output ${TINDLEMARSH_WINDOWS_ICON} ${icon_images}
  DEPENDS ${icon_svg}
  COMMENT "Drawing the Windows icon"
  VERBATIM
)
add_custom_target(tindlemarsh_windows_icon DEPENDS ${TINDLEMARSH_WINDOWS_ICON})

function(tindlemarsh_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FILE_NAME" "")
  if(NOT ARG_FILE_NAME)
    message(FATAL_ERROR "tindlemarsh_windows_resources(${target}) needs FILE_NAME")
  endif()
  tindlemarsh_read_identity()
  set(FILE_NAME ${ARG_FILE_NAME})
  get_filename_component(internal_name ${ARG_FILE_NAME} NAME_WE)
  set(icon_file ${TINDLEMARSH_WINDOWS_ICON})
  set(manifest_file ${PROJECT_SOURCE_DIR}/packaging/windows/application.manifest)
  set(script ${CMAKE_BINARY_DIR}/generated/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  # windres reports no dependencies of its own.
  set_source_files_properties(${script} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${icon_file};${manifest_file}")
  add_dependencies(${target} tindlemarsh_windows_icon)
endfunction()
