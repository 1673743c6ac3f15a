# Makes the bundle's .icns from the SVG artwork: every image an .iconset holds, rasterised with
# rsvg-convert, then packed by iconutil.
#   cmake -DSVG=in.svg -DOUTPUT=out.icns -DRSVG_CONVERT=path [-DICONUTIL=path] -P MakeIcns.cmake
# Without ICONUTIL (there is none outside macOS) it stops once the .iconset folder is made.
get_filename_component(name ${OUTPUT} NAME_WE)
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(iconset ${folder}/${name}.iconset)
file(REMOVE_RECURSE ${iconset})
file(MAKE_DIRECTORY ${iconset})
foreach(size 16 32 128 256 512)
  math(EXPR double "${size} * 2")
  foreach(image "${size};icon_${size}x${size}.png" "${double};icon_${size}x${size}@2x.png")
    list(GET image 0 pixels)
    list(GET image 1 file)
    execute_process(
      COMMAND ${RSVG_CONVERT} --width ${pixels} --height ${pixels} --keep-aspect-ratio
              --output ${iconset}/${file} ${SVG}
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "rsvg-convert could not draw ${file}")
    endif()
  endforeach()
endforeach()
if(ICONUTIL)
  execute_process(COMMAND ${ICONUTIL} --convert icns --output ${OUTPUT} ${iconset} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "iconutil could not pack ${iconset}")
  endif()
endif()
