# Include roots per folder. Every folder of the tree is included as "folder/header.h"; a target
# that may include a folder gets a root in the build tree that holds that one folder (a link to it),
# never the whole of src/, so what a target can include is what it links.

# Gives TARGET (in SCOPE) the include root for FOLDER, a folder of the calling directory or of the
# project root.
function(stuntline_folder_root target scope folder)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  else()
    set(source ${PROJECT_SOURCE_DIR}/${folder})
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
