# orvane_library(NAME [SOURCES file...] [USES target...])
#
# One library of src/, declared by the CMakeLists.txt of its own folder. Its headers are reached
# as "<folder under src>/name.hpp" through an include root of its own that holds its folder
# alone, so a file sees only the folders of the libraries it uses: an include of any other folder
# (the window's or the desktop's from the engine, a higher part's from a lower one) fails to build.
# A library without sources is an interface that only passes its uses on.
function(orvane_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;USES" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${arg_USES})
    # With ORVANE_UNITY_BUILD, all its sources compile as one file: the code of the header-only
    # libraries every file instantiates (the command-line parser, fmt, the JSON library, the
    # standard library's templates) is then generated once a library instead of once a file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${ORVANE_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 0)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${arg_USES})
  endif()
endfunction()

