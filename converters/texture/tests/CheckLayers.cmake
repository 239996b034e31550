# Checks that the converter's folders stay layers: a file includes only headers of its own
# folder or of folders below it, so the picture of the folder has no arrow back up, and the
# converter's own headers are included with their folder.
# Run as: cmake -DTEXTURE_DIR=<converters/texture> -P CheckLayers.cmake

# From the top down; folders joined by "," stand side by side and do not include each other.
set(levels plugin conversion "encoders,containers" mips sources "formats,threads")

# From the bottom up: each folder may include itself and every folder below its level.
list(LENGTH levels count)
math(EXPR last "${count} - 1")
set(below "")
foreach(index RANGE ${last} 0 -1)
  list(GET levels ${index} level)
  string(REPLACE "," ";" level_folders "${level}")
  foreach(folder IN LISTS level_folders)
    set(allowed_${folder} ${folder} ${below})
  endforeach()
  list(APPEND below ${level_folders})
endforeach()

set(failures "")
foreach(folder IN LISTS below)
  file(GLOB sources ${TEXTURE_DIR}/${folder}/*.h ${TEXTURE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown ${TEXTURE_DIR} ${source})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([a-z]+)/[^\"]*\"")
        set(target ${CMAKE_MATCH_1})
        list(FIND below ${target} known)
        list(FIND allowed_${folder} ${target} permitted)
        if(known GREATER -1 AND permitted EQUAL -1)
          string(APPEND failures "${shown}: ${folder}/ may not include ${target}/: ${line}\n")
        endif()
      elseif(line MATCHES "\"[A-Za-z0-9_]+\\.h\"" AND NOT line MATCHES "\"(I[A-Z][A-Za-z]*|ConvertContext)\\.h\"")
        # Bare names are the SDK's headers (include/); the converter's carry their folder.
        string(APPEND failures "${shown}: a header of the converter without its folder: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The texture converter's layers are broken:\n${failures}")
endif()
message(STATUS "The texture converter's layers hold")
